// The options of cross-validation: -cv and -seed, read strictly, -preset
// accurate turning it on, -l2edge off, and the parts of the prior the
// command line pins, which the grid then keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/Config.h"
#include "driver/CrossValidation.h"
#include "tests/driver/ParseArgs.h"

namespace {

// Takes args by value because it puts -est in front, where the task must stand; the rows list only
// what follows it.
bool Parse(std::vector<std::string> args, Config* config) {
  args.insert(args.begin(), "-est");
  return testutil::ParseArgs(args, config);
}

TEST(CrossValidationOptionsTest, FoldsSeedAndPins) {
  // The last three fields tell which parts of the prior are pinned. Order matters: -l2 1 after
  // -preset accurate pins both strengths, but before it pins neither. -l2node pins its own
  // strength only.
  struct Case {
    std::vector<std::string> args;
    int cv;
    // Has to hold 9223372036854775807, the largest signed 64-bit value, which one row passes as
    // the seed.
    long long seed;
    bool node, edge, homophily;
  };
  const std::vector<Case> cases = {
      {{}, 0, 1, false, false, false},
      {{"-preset", "accurate"}, 3, 1, false, false, false},
      {{"-preset", "accurate", "-cv", "0"}, 0, 1, false, false, false},
      {{"-cv", "5", "-preset", "default"}, 0, 1, false, false, false},
      {{"-cv", "2", "-seed", "9223372036854775807"}, 2, 9223372036854775807LL, false, false, false},
      {{"-l2", "1", "-preset", "accurate"}, 3, 1, false, false, false},
      {{"-preset", "accurate", "-l2", "1"}, 3, 1, true, true, false},
      {{"-preset", "accurate", "-l2node", "1"}, 3, 1, true, false, false},
      {{"-preset", "accurate", "-l2edge", "off", "-edgeprior", "homophily:1"}, 3, 1, false, true, true},
  };
  for (const Case& c : cases) {
    Config config;
    ASSERT_TRUE(Parse(c.args, &config)) << config.error;
    EXPECT_EQ(config.cv, c.cv);
    EXPECT_EQ(config.seed, c.seed);
    EXPECT_EQ(config.l2node_pinned, c.node);
    EXPECT_EQ(config.l2edge_pinned, c.edge);
    EXPECT_EQ(config.homophily_pinned, c.homophily);
  }
  // Turning the edges off is stored as an infinite strength. The -l2 that follows sets l2 to 2 but
  // does not undo the earlier -l2edge.
  Config off;
  ASSERT_TRUE(Parse({"-l2edge", "off", "-l2", "2"}, &off));
  EXPECT_TRUE(std::isinf(off.GetTrainOptions().l2_edge));
  EXPECT_EQ(off.GetTrainOptions().l2, 2.0);
}

// The word off is matched by case and belongs to -l2edge alone, so both Off and -l2node off are
// refused. The message repeats the value as typed.
TEST(CrossValidationOptionsTest, BadValuesAreRefused) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-cv", "1"}, "-cv 1: not 0 or an integer from 2 to 1000"},
      {{"-cv", "-3"}, "-cv -3: not 0 or an integer from 2 to 1000"},
      {{"-cv", "3x"}, "-cv 3x: not 0 or an integer from 2 to 1000"},
      {{"-seed", "-1"}, "-seed -1: not an integer from 0 to 9223372036854775807"},
      {{"-l2edge", "Off"}, "-l2edge Off: not a finite number >= 0"},
      {{"-l2node", "off"}, "-l2node off: not a finite number >= 0"},
  };
  for (const auto& c : cases) {
    Config config;
    EXPECT_FALSE(Parse(c.first, &config));
    EXPECT_EQ(config.error, c.second);
  }
}

TEST(CrossValidationOptionsTest, TheGridKeepsWhatIsPinned) {
  // With nothing pinned the grid has five points, and their order is part of what is tested.
  const std::vector<PriorSetting> free = CvGrid(PinnedSetting());
  ASSERT_EQ(free.size(), 5u);
  EXPECT_EQ(free[0].l2_node, 0.1);  // the recommended strength first
  EXPECT_EQ(free[0].l2_edge, 0.1);
  EXPECT_TRUE(std::isinf(free[1].l2_edge));
  EXPECT_EQ(free[4].homophily, 2.0);
  PinnedSetting off;
  // edge marks the strength as pinned and value carries what to keep; HUGE_VAL is the infinity
  // that -l2edge off stands for.
  off.edge = true;
  off.value.l2_edge = HUGE_VAL;
  // The graph off: the centres mean nothing, and the two node strengths remain.
  const std::vector<PriorSetting> pinned = CvGrid(off);
  ASSERT_EQ(pinned.size(), 2u);
  for (const PriorSetting& point : pinned) {
    EXPECT_TRUE(std::isinf(point.l2_edge));
    EXPECT_EQ(point.homophily, 0.0);
  }
  // The infinite strength is written back as off, so the text has the form of command line
  // options.
  EXPECT_EQ(DescribeSetting(pinned[0]), "-l2node 0.1 -l2edge off -edgeprior homophily:0");
}

}  // namespace

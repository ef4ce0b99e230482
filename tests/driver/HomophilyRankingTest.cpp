// What the centred edge prior does to the ranking of hidden nodes: with few
// known labels it decides for homophily, with enough the data overrule it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

struct Ranking {
  std::vector<double> positive, negative;  // the pos scores of the hidden nodes, by their true label
  std::string err;
  // Every hidden pos node above every hidden neg one.
  bool Right() const {
    for (double p : positive) {
      for (double n : negative) {
        if (p <= n) return false;
      }
    }
    return !positive.empty() && !negative.empty();
  }
};

// Trains on content with the options and reads the results table.
Ranking Rank(const std::string& content, std::vector<std::string> options) {
  testutil::TempDir dir;
  options.insert(options.end(), {"-scorefile", "scores.tsv"});
  const testutil::RunResult run = testutil::RunTraining(dir, content, options);
  EXPECT_EQ(run.status, 0) << run.err;
  Ranking ranking;
  ranking.err = run.err;
  std::istringstream table(testutil::ReadFile(dir.File("scores.tsv")));
  std::string line;
  std::getline(table, line);
  EXPECT_EQ(line, "sample\tnode\tstatus\tgiven\tpredicted\tneg\tpos");
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string sample, node, status, given, predicted;
    double neg = 0.0, pos = 0.0;
    fields >> sample >> node >> status >> given >> predicted >> neg >> pos;
    if (status == "hidden") (given == "pos" ? ranking.positive : ranking.negative).push_back(pos);
  }
  return ranking;
}

std::string Node(bool known, bool pos, const std::string& attributes) {
  return std::string(known ? "+" : "?") + (pos ? "pos" : "neg") + " bias:1" + attributes + "\n";
}

// Two communities of six, pos and neg, each a ring with a chord, joined by
// one edge; one node of each is known. The known neg node and a hidden pos
// node share an attribute, and the likelihood, which cannot tell homophily
// from its opposite with so few labels, explains that by the opposite.
std::string TwoCommunities() {
  std::string text;
  for (int i = 0; i < 12; ++i) text += Node(i == 0 || i == 6, i < 6, i == 1 || i == 6 ? " x:1" : "");
  for (int base : {0, 6}) {
    for (int k = 0; k < 6; ++k) {
      text += "#edge " + std::to_string(base + k) + " " + std::to_string(base + (k + 1) % 6) + "\n";
    }
    text += "#edge " + std::to_string(base) + " " + std::to_string(base + 3) + "\n";
  }
  return text + "#edge 3 9\n";
}

TEST(HomophilyRankingTest, FewLabelsLeanTowardHomophily) {
  const std::string content = TwoCommunities();
  const Ranking plain = Rank(content, {"-method", "lbfgs", "-l2", "1"});
  EXPECT_FALSE(plain.Right());
  const Ranking centred = Rank(content, {"-method", "lbfgs", "-l2", "1", "-edgeprior", "homophily:2"});
  EXPECT_TRUE(centred.Right());
  EXPECT_EQ(centred.err.find("warning"), std::string::npos) << centred.err;
}

// Eight pos and six neg nodes, every edge joining a pos node and a neg one,
// half of the nodes known and nothing but the edges to tell them apart.
std::string Bipartite() {
  std::string text;
  for (int i = 0; i < 14; ++i) text += Node(i % 2 == 0, i < 8, "");
  const int neighbours[8][3] = {{9, 12, 13}, {10, 11, 12}, {8, 12, 13}, {8, 11, 12},
                                {9, 10, 12}, {9, 11, 12}, {9, 11, 12}, {9, 11, 13}};
  for (int i = 0; i < 8; ++i) {
    for (int j : neighbours[i]) text += "#edge " + std::to_string(i) + " " + std::to_string(j) + "\n";
  }
  return text;
}

TEST(HomophilyRankingTest, EnoughLabelsOverruleTheCentre) {
  const std::string content = Bipartite();
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-method", "lbfgs", "-l2", "1"}, std::vector<std::string>{"-l2", "1"}}) {
    std::vector<std::string> with = options;
    with.insert(with.end(), {"-edgeprior", "homophily:2"});
    SCOPED_TRACE(options[0] + " " + options[1]);
    const Ranking plain = Rank(content, options);
    const Ranking centred = Rank(content, with);
    EXPECT_TRUE(plain.Right());
    EXPECT_TRUE(centred.Right());
    // The centre was applied: the scores moved, and no option was skipped.
    EXPECT_NE(centred.positive, plain.positive);
    EXPECT_EQ(centred.err.find("warning"), std::string::npos) << centred.err;
  }
}

}  // namespace

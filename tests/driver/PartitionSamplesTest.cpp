// The owners -partition cuts every sample's graph by, computed from the
// samples before the model is set up, must be those of the model's own
// graphs: the parts process 0 and the others build are cut from those.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/SplitRuns.h"
#include "graph/VariablePartitioner.h"
#include "tests/model/ModelFixture.h"

namespace {

class PartitionSamplesTest : public ModelFixture {};

// Samples with triangles as they stand, triangles over two nodes (pairs),
// one over a single node and a self-loop (both folded into a node), and a
// sample of fewer nodes than parts.
std::string Samples() {
  std::string text = LoopyDataSet();
  for (int i = 0; i < 9; ++i) text += "+" + std::to_string(i % 2) + " a" + std::to_string(i % 3) + ":1\n";
  text += "#edge 0 1\n#edge 1 2\n#edge 2 3\n#edge 3 4\n#edge 4 5\n#edge 5 6\n#edge 6 7\n#edge 7 8\n#edge 8 0\n";
  text += "#edge 4 4\n#triangle 2 2 6 0\n#triangle 1 5 1 0\n#triangle 3 3 3 1\n#triangle 0 4 7 1\n\n";
  text += "+0 a0:1\n?1 a1:1\n#edge 0 1\n\n";
  return text;
}

TEST_F(PartitionSamplesTest, OwnersAreThoseOfTheModelsGraphs) {
  CRFModel* model = Build(Samples());
  ASSERT_EQ(model->num_sample, 6);
  for (int parts : {1, 2, 3}) {
    const std::vector<std::vector<int32_t>> owners = PartitionSamples(*data_, parts);
    ASSERT_EQ(owners.size(), 6u);
    for (int s = 0; s < model->num_sample; ++s) {
      EXPECT_EQ(owners[s], PartitionVariables(model->graphs[s].topology(), parts))
          << "sample " << s << ", " << parts << " parts";
    }
  }
}

}  // namespace

#include <gtest/gtest.h>

#include "tests/model/ModelFixture.h"

namespace {

using ModelTeardownTest = ModelFixture;

// Clean runs again from the destructor, and InitTrain calls it first.
TEST_F(ModelTeardownTest, CleanTwiceAndDestroyAfterwards) {
  Build("+a x:1\n+b\n#edge 0 1\n#triangle 0 1 1 2\n");
  model_->Clean();
  model_->Clean();
  EXPECT_EQ(model_->weights, nullptr);
  EXPECT_EQ(model_->graphs, nullptr);
}

}  // namespace

#include "driver/Config.h"

#include <gtest/gtest.h>

TEST(ConfigTest, Defaults) {
  Config config;
  EXPECT_EQ(config.trainfile, "train.txt");
}

#include "driver/Config.h"
#include "driver/Estimate.h"

int main(int argc, char* argv[]) {
  Config config;
  if (!config.LoadConfig(argc, argv)) {
    Config::ShowUsage();
    return 2;
  }
  return Estimate(&config);
}

#include "driver/Config.h"

int main(int argc, char* argv[]) {
  Config* config = new Config();
  if (!config->LoadConfig(argc, argv)) {
    Config::ShowUsage();
    return 2;
  }
  return 0;
}

// One sample's gradient, and reading a training file, on workloads written
// here: a batch-like sample and a social-like file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/Config.h"
#include "model/CRFModel.h"
#include "model/Trainer.h"

namespace {

// n nodes with 5 attributes each, a ring plus chords, a few triangles.
std::string SampleText(int n, int labels, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text;
  char line[64];
  for (int i = 0; i < n; ++i) {
    text += (rng() % 10 < 3 ? "+" : "?") + std::to_string(rng() % labels);
    for (int k = 0; k < 5; ++k) {
      std::snprintf(line, sizeof(line), " a%u:%.3f", static_cast<unsigned>(rng() % 100),
                    (rng() % 1000 + 1) / 1000.0);
      text += line;
    }
    text += "\n";
  }
  for (int i = 0; i < n; ++i) {
    text += "#edge " + std::to_string(i) + " " + std::to_string((i + 1) % n) + " e" +
            std::to_string(rng() % 3) + "\n";
    text += "#edge " + std::to_string(i) + " " + std::to_string(rng() % n) + "\n";
  }
  for (int t = 0; t + 2 < n; t += 7) {
    text += "#triangle " + std::to_string(t) + " " + std::to_string(t + 1) + " " +
            std::to_string(t + 2) + " " + std::to_string(t % 3) + "\n";
  }
  return text;
}

// A data set read from text through a file in a fresh directory, which is
// also where training writes probability_lp.txt.
struct Workload {
  std::string dir;
  std::string path;
  Config config;
  GlobalDataSet global;
  DataSet data;

  explicit Workload(const std::string& text) {
    char name[] = "/tmp/lanthix-bench-XXXXXX";
    dir = mkdtemp(name);
    path = dir + "/train.txt";
    FILE* out = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    config.SetDefault();
  }
  ~Workload() { std::system(("rm -rf '" + dir + "'").c_str()); }

  void Load() {
    global.LoadData(path, config.hasvalue);
    data.num_label = global.num_label;
    data.num_attrib_type = global.num_attrib_type;
    data.num_edge_type = global.num_edge_type;
    data.samples = global.samples;
    data.num_sample = static_cast<int>(global.samples.size());
  }
};

struct DiscardScores final : ScoreSink {
  bool Scored(const SampleScores&) override { return true; }
};

void BM_SampleGradient(benchmark::State& state) {
  Workload workload(SampleText(static_cast<int>(state.range(0)), 3, 2));
  workload.Load();
  CRFModel model;
  model.InitTrain(&workload.data);
  std::vector<double> gradient(model.num_param());
  for (int i = 0; i < model.num_param(); ++i) model.weights[i] = 0.01 * (i % 7) - 0.03;
  // The sample's value and gradient, then its scoring, with the results dropped.
  Trainer trainer(&model, workload.config.GetTrainOptions());
  DiscardScores scores;
  for (auto _ : state) benchmark::DoNotOptimize(trainer.CalcGradient(gradient.data(), &scores));
}
BENCHMARK(BM_SampleGradient)->Arg(30)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One evaluation of a chain of 200,000 nodes whose edges have as many
// types as the argument: set-up and the refresh of the potential tables
// must not cost types times factors.
void BM_ManyEdgeTypes(benchmark::State& state) {
  const int n = 200000;
  const int types = static_cast<int>(state.range(0));
  std::string text;
  for (int i = 0; i < n; ++i) text += i % 3 != 0 ? "+a x:1\n" : "?b x:1\n";
  for (int i = 1; i < n; ++i) {
    text += "#edge " + std::to_string(i) + " " + std::to_string(i - 1) + " t" + std::to_string(i % types) + "\n";
  }
  Workload workload(text);
  workload.Load();
  DiscardScores scores;
  for (auto _ : state) {
    CRFModel model;
    model.InitTrain(&workload.data);
    std::vector<double> gradient(model.num_param());
    TrainOptions options = workload.config.GetTrainOptions();
    options.nbpiter = 2;
    Trainer trainer(&model, options);
    benchmark::DoNotOptimize(trainer.CalcGradient(gradient.data(), &scores));
  }
}
BENCHMARK(BM_ManyEdgeTypes)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadFile(benchmark::State& state) {
  Workload workload(SampleText(static_cast<int>(state.range(0)), 2, 3));
  for (auto _ : state) workload.Load();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(SampleText(
      static_cast<int>(state.range(0)), 2, 3).size()));
}
BENCHMARK(BM_ReadFile)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

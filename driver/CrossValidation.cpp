#include "driver/CrossValidation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/ShareRecord.h"
#include "graph/WorkTeam.h"
#include "model/CRFModel.h"
#include "model/Folds.h"
#include "model/HeldOutScore.h"
#include "model/Trainer.h"

namespace {

// The choice's trainings report nothing.
class QuietProgress final : public ProgressSink {
 public:
  bool Iteration(int, double) override { return true; }
  void OptimizerFailed() override {}
  void NotFinite(int, NotFiniteValue) override {}
  void Stopped(StopReason, int, const TrainOptions&) override {}
  void PassBound(long long, long long, const TrainOptions&) override {}
};

// The known nodes of each class (the positive label and the others, or
// each label with more than two) that scoring each fold alone needs; with
// fewer the folds' held-out nodes are scored together. Two of each at
// least, so that every fold's training sees every class.
const int kFoldAlone = 10;
const int kFewestKnown = 2;

// Held-out scores this close count as a tie, which goes to the earlier
// setting: with a few dozen held-out nodes a smaller lead is noise.
const double kTie = 0.005;

// How far the peak of a setting's mean held-out curve must stand above
// its end for the choice to stop there.
const double kEarlyMargin = 0.01;

// The settings that go on past the first fold's round.
const size_t kSurvivors = 2;

// A known node of the file: its sample, its index there, its label.
struct KnownNode {
  int sample, node, label;
};

// One fold's copy of the samples, the fold's nodes hidden, and which those are.
struct Fold {
  std::unique_ptr<GlobalDataSet> samples;
  std::unique_ptr<DataSet> set;
  std::vector<std::vector<int>> held_out;  // per sample
  bool scorable = false;
};

// What the trainings of one setting on one fold left: the fold's curve,
// and when the folds are pooled what each evaluation saw. failed: the
// training ended in failure.
struct FoldRun {
  std::vector<double> curve;
  std::vector<HeldOutScore::Seen> seen;
  bool failed = false;
};

// The file's samples once more, owned by the copy.
bool CopySamples(const GlobalDataSet& data, Fold* fold) {
  const int n = static_cast<int>(data.samples.size());
  long long size = GetSupplementSize(&data, 0, n);
  for (DataSample* sample : data.samples) {
    sample->RefreshCounts();
    size += sample->GetSize();
  }
  std::vector<char> buffer(static_cast<size_t>(size) + 1024);
  const long long length = WriteShare(buffer.data(), &data, 0, n);
  fold->samples = std::make_unique<GlobalDataSet>();
  fold->set.reset(ReadShare(buffer.data(), length, fold->samples.get()));
  return fold->set != nullptr;
}

// The mean over the scorable folds of their curves at evaluation t; a
// curve that ended early (converged) keeps its last value. NaN when a
// scorable fold has no score there (its training failed).
double MeanAt(const std::vector<const std::vector<double>*>& curves, size_t t) {
  double sum = 0.0;
  for (const std::vector<double>* curve : curves) {
    if (curve->empty()) return std::numeric_limits<double>::quiet_NaN();
    sum += (*curve)[std::min(t, curve->size() - 1)];
  }
  return sum / static_cast<double>(curves.size());
}

// The fewest known nodes of a class: of the positive label and of the rest
// when ranked, else of any label that has some.
int FewestKnown(const std::vector<int>& labels, int num_label, int positive_label, bool ranked) {
  std::vector<int> per_label(static_cast<size_t>(std::max(num_label, 1)), 0);
  for (const int label : labels) ++per_label[label];
  if (ranked) {
    const int positives = positive_label < num_label ? per_label[positive_label] : 0;
    return std::min(positives, static_cast<int>(labels.size()) - positives);
  }
  int fewest = std::numeric_limits<int>::max();
  for (const int count : per_label) {
    if (count > 0) fewest = std::min(fewest, count);
  }
  return fewest;
}

// The k copies of data, the known nodes of fold f hidden in copy f; empty
// when a copy cannot be made.
std::vector<Fold> MakeFolds(const GlobalDataSet& data, const std::vector<KnownNode>& known,
                            const std::vector<int>& fold_of, int k, int positive_label, bool ranked, bool pooled) {
  std::vector<Fold> fold(static_cast<size_t>(k));
  for (int f = 0; f < k; ++f) {
    if (!CopySamples(data, &fold[f])) return {};
    fold[f].held_out.assign(data.samples.size(), {});
  }
  std::vector<int> positives(k, 0), count(k, 0);
  for (size_t j = 0; j < known.size(); ++j) {
    Fold& home = fold[fold_of[j]];
    home.samples->samples[known[j].sample]->nodes[known[j].node]->label_kind = 1;
    home.held_out[known[j].sample].push_back(known[j].node);
    ++count[fold_of[j]];
    if (known[j].label == positive_label) ++positives[fold_of[j]];
  }
  for (int f = 0; f < k; ++f) {
    const bool alone = ranked ? positives[f] > 0 && positives[f] < count[f] : count[f] > 0;
    fold[f].scorable = pooled ? count[f] > 0 : alone;
  }
  return fold;
}

// Runs the jobs: job j trains setting j / k on fold j % k (when that fold
// is scorable), and what it leaves lands in runs[j], so the thread count
// changes nothing.
void TrainAll(std::vector<Fold>* fold, const TrainOptions& base, const std::vector<PriorSetting>& grid,
              const std::vector<int>& jobs, int num_label, int nthreads, bool pooled, std::vector<FoldRun>* runs) {
  const int k = static_cast<int>(fold->size());
  const int count = static_cast<int>(jobs.size());
  if (count == 0) return;
  std::atomic<int> next(0);
  WorkTeam team(WorkTeam::Useful(std::min(WorkTeam::SizeFor(nthreads), count)));
  team.RunOnAll([&](int) {
    for (int n = next++; n < count; n = next++) {
      const int j = jobs[n];
      Fold& home = (*fold)[j % k];
      if (!home.scorable) continue;
      const PriorSetting& point = grid[j / k];
      TrainOptions options = base;
      options.l2_node = point.l2_node;
      options.l2_edge = point.l2_edge;
      options.edge_homophily = point.homophily;
      options.nthreads = 1;
      CRFModel model;
      model.InitTrain(home.set.get());
      Trainer trainer(&model, options);
      QuietProgress quiet;
      HeldOutScore scores(home.held_out, num_label, base.positive_label, pooled);
      const bool trained = trainer.Train(&quiet, &scores);
      FoldRun& run = (*runs)[j];
      run.curve = scores.curve();
      run.seen = scores.seen();
      run.failed = !trained;
      // A failed run's last scores are not of weights the final training
      // would keep; it ends the curve with a score nothing can win on.
      if (!trained) run.curve.push_back(std::numeric_limits<double>::quiet_NaN());
    }
  });
}

// One curve of the folds of a setting scored together: at each evaluation
// the union of the folds' held-out nodes, a fold that ended early (converged)
// taking its last; it ends in NaN when a training failed.
std::vector<double> PooledCurve(const std::vector<const FoldRun*>& runs, bool ranked) {
  size_t length = 0;
  bool failed = false;
  for (const FoldRun* run : runs) {
    length = std::max(length, run->seen.size());
    failed = failed || run->failed || run->seen.empty();
  }
  std::vector<double> curve;
  for (size_t t = 0; t < length && !failed; ++t) {
    std::vector<const HeldOutScore::Seen*> seen;
    for (const FoldRun* run : runs) seen.push_back(&run->seen[std::min(t, run->seen.size() - 1)]);
    curve.push_back(HeldOutScore::Pool(seen, ranked));
  }
  if (failed) curve.push_back(std::numeric_limits<double>::quiet_NaN());
  return curve;
}

// A setting's score and the iteration count it stands for: the mean of its
// folds' curves at the last evaluation, or the peak of that mean when the
// peak stands clearly above it after the first quarter of niter. NaN when
// nothing was scored.
struct SettingScore {
  double score = std::numeric_limits<double>::quiet_NaN();
  int niter = 0;
};

SettingScore ScoreCurves(const std::vector<const std::vector<double>*>& scored, int niter) {
  size_t length = 0;
  for (const std::vector<double>* curve : scored) length = std::max(length, curve->size());
  // A failed training's NaN makes every later mean NaN, and no count past
  // it can be chosen.
  const int earliest = std::max(1, niter / 4);
  double last = std::numeric_limits<double>::quiet_NaN(), peak_score = last;
  int last_t = 0, peak_t = 0;
  for (size_t t = 0; t < length && !scored.empty(); ++t) {
    const double mean = MeanAt(scored, t);
    if (std::isnan(mean)) break;
    last = mean;
    last_t = static_cast<int>(t) + 1;
    if (last_t < earliest) continue;
    if (std::isnan(peak_score) || mean > peak_score) {
      peak_score = mean;
      peak_t = last_t;
    }
  }
  // Stopping early pays only when the peak stands clearly above the end
  // (a few held-out nodes make every curve noisy), and not in the first
  // quarter, where the weights have hardly left zero.
  const bool early = !std::isnan(peak_score) && peak_score > last + kEarlyMargin;
  SettingScore result;
  result.score = early ? peak_score : last;
  result.niter = early ? peak_t : last_t;
  return result;
}

// The settings that go on to the other folds: the first (the one the
// others must beat) and the best of the rest on the first scorable fold,
// an exact tie going to the earlier. One fold alone is too noisy to drop
// the first setting on.
std::vector<bool> Survivors(const std::vector<FoldRun>& runs, size_t settings, int k, int first, int niter) {
  std::vector<bool> kept(settings, false);
  kept[0] = true;
  size_t best = 0;
  double best_score = -std::numeric_limits<double>::infinity();
  for (size_t g = 1; g < settings; ++g) {
    const double score = ScoreCurves({&runs[g * k + first].curve}, niter).score;
    if (best == 0 || (!std::isnan(score) && score > best_score)) {
      best = g;
      best_score = std::isnan(score) ? -std::numeric_limits<double>::infinity() : score;
    }
  }
  kept[best] = true;
  return kept;
}

// Trains the grid on the folds into runs. Scored alone, the folds are
// taken in two rounds: every setting on the first scorable fold, then the
// survivors on the rest, which keeps the choice's cost near 2 + k
// trainings for any grid. Pooled folds score only together: every setting
// takes every fold. kept: the settings trained on every fold.
std::vector<bool> TrainGrid(std::vector<Fold>* fold, const TrainOptions& base, const std::vector<PriorSetting>& grid,
                            int num_label, int nthreads, bool pooled, std::vector<FoldRun>* runs) {
  const int k = static_cast<int>(fold->size());
  const int settings = static_cast<int>(grid.size());
  runs->assign(static_cast<size_t>(settings) * k, FoldRun());
  int first = -1, scorable = 0;
  for (int f = 0; f < k; ++f) {
    if (!(*fold)[f].scorable) continue;
    if (first < 0) first = f;
    ++scorable;
  }
  std::vector<bool> kept(grid.size(), true);
  std::vector<int> jobs;
  if (!pooled && scorable > 1 && grid.size() > kSurvivors) {
    for (int g = 0; g < settings; ++g) jobs.push_back(g * k + first);
    TrainAll(fold, base, grid, jobs, num_label, nthreads, pooled, runs);
    kept = Survivors(*runs, grid.size(), k, first, base.niter);
    jobs.clear();
  }
  for (int g = 0; g < settings; ++g) {
    for (int f = 0; f < k; ++f) {
      if (kept[g] && (*runs)[g * k + f].curve.empty()) jobs.push_back(g * k + f);
    }
  }
  TrainAll(fold, base, grid, jobs, num_label, nthreads, pooled, runs);
  return kept;
}

}  // namespace

CvChoice CrossValidate(const GlobalDataSet& data, const TrainOptions& base, const std::vector<PriorSetting>& grid,
                       int k, uint64_t seed, int nthreads, const std::string& positive_name, FILE* err) {
  const int num_label = data.num_label;
  const bool ranked = num_label <= 2;
  std::vector<KnownNode> known;
  std::vector<int> labels;
  for (size_t s = 0; s < data.samples.size(); ++s) {
    const DataSample& sample = *data.samples[s];
    for (size_t i = 0; i < sample.nodes.size(); ++i) {
      const DataNode& node = *sample.nodes[i];
      if (node.label_kind != 0 || node.label < 0 || node.label >= num_label) continue;
      known.push_back({static_cast<int>(s), static_cast<int>(i), node.label});
      labels.push_back(node.label);
    }
  }
  // With few known nodes of a class a fold holds a pair or two, and one
  // pair ranked right would decide its score: the folds are then scored
  // together, every held-out node ranked against every other.
  const int fewest = FewestKnown(labels, num_label, base.positive_label, ranked);
  const bool pooled = fewest < kFoldAlone;
  if (labels.empty() || fewest < kFewestKnown) {
    std::fprintf(err,
                 "cross-validation: too few known nodes to choose by (%d of the rarest class, %d needed); "
                 "training with the options as given\n",
                 labels.empty() ? 0 : fewest, kFewestKnown);
    return CvChoice();
  }
  const std::vector<int> fold_of = folds::Assign(labels, k, seed);

  std::vector<Fold> fold = MakeFolds(data, known, fold_of, k, base.positive_label, ranked, pooled);
  if (fold.empty()) return CvChoice();
  // Scored together, the held-out AUROC moves in steps of one pair of
  // known nodes; a lead of two steps or less is a tie.
  const double pairs = static_cast<double>(fewest) * static_cast<double>(known.size() - fewest);
  const double tie = pooled && ranked ? std::max(kTie, 2.0 / pairs) : kTie;
  std::vector<FoldRun> runs;
  const std::vector<bool> kept = TrainGrid(&fold, base, grid, num_label, nthreads, pooled, &runs);

  const bool halved = std::find(kept.begin(), kept.end(), false) != kept.end();
  std::fprintf(err, "cross-validation: %d folds of the %zu known nodes (seed %llu), %s%s%s\n", k, known.size(),
               static_cast<unsigned long long>(seed),
               ranked ? ("held-out AUROC of label " + positive_name).c_str()
                      : "held-out mean log-probability of the true label",
               pooled ? ", the folds scored together (fewer than 10 known nodes of a class)" : "",
               halved ? "; the first setting and the best other on the first fold go on to the others" : "");
  std::fprintf(err, "  %-52s %10s %6s\n", "setting", "held-out", "niter");
  CvChoice choice;
  for (size_t g = 0; g < grid.size(); ++g) {
    std::vector<const FoldRun*> scorable;
    for (int f = 0; f < k; ++f) {
      if (fold[f].scorable && (kept[g] || !runs[g * k + f].curve.empty())) scorable.push_back(&runs[g * k + f]);
    }
    std::vector<double> pooled_curve;
    std::vector<const std::vector<double>*> scored;
    if (pooled) {
      pooled_curve = PooledCurve(scorable, ranked);
      scored.push_back(&pooled_curve);
    } else {
      for (const FoldRun* run : scorable) scored.push_back(&run->curve);
    }
    const SettingScore setting = ScoreCurves(scored, base.niter);
    const double best = setting.score;
    const int peak = setting.niter;
    if (std::isnan(best)) {
      std::fprintf(err, "  %-52s %10s %6s\n", DescribeSetting(grid[g]).c_str(), "-", "-");
      continue;
    }
    std::fprintf(err, "  %-52s %10.4f %6d%s\n", DescribeSetting(grid[g]).c_str(), best, peak,
                 kept[g] ? "" : "  (first fold only)");
    if (!kept[g]) continue;
    if (!choice.chosen || best > choice.score + tie) {
      choice.chosen = true;
      choice.setting = grid[g];
      choice.niter = peak;
      choice.score = best;
    }
  }
  if (choice.chosen) {
    std::fprintf(err, "cross-validation chose: %s -niter %d\n", DescribeSetting(choice.setting).c_str(),
                 choice.niter);
  } else {
    std::fprintf(err, "cross-validation: no held-out fold could be scored%s; training with the options as given\n",
                 ranked ? " (none holds both classes)" : "");
  }
  return choice;
}

#include "model/ParallelGradient.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "model/SampleWorker.h"

namespace {

// One sample's scoring, kept until its turn to be handed on.
struct Record {
  int index = 0;
  int num_label = 0;
  std::vector<double> score;
  double aupr = 0.0;
  double auroc = 0.0;
  int positive = -1;
};

struct RecordingSink final : ScoreSink {
  std::vector<Record>* records = nullptr;
  bool needs_areas = true;  // those of the sink the records go to
  bool Scored(const SampleScores& scores) override {
    records->push_back({scores.index, scores.num_label, *scores.score, scores.aupr, scores.auroc, scores.positive});
    return true;
  }
  bool NeedsAreas() const override { return needs_areas; }
};

// A block's sums and records, from the thread that worked on it to the
// combiner.
struct Slot {
  std::vector<double> gradient;
  double f = 0.0;
  std::vector<Record> records;
  int turn = 0;     // the block that may use it next: blocks take slots in order
  int block = -1;   // the block it holds, once done
  bool done = false;
};

class Run {
 public:
  Run(CRFModel* model, const TrainOptions& options, int num_threads, bool needs_areas, bool beside)
      : beside_(beside),
        model_(model),
        options_(options),
        needs_areas_(needs_areas),
        count_(model->num_sample),
        blocks_(std::min(ParallelGradient::kBlocks, count_)),
        slots_(num_threads + 1) {
    for (size_t k = 0; k < slots_.size(); ++k) slots_[k].turn = static_cast<int>(k);
  }

  // The samples of block b: [First(b), First(b + 1)).
  int First(int b) const { return static_cast<int>(static_cast<long long>(count_) * b / blocks_); }

  void Work(WorkTeam* team) {
    SampleWorker worker(model_, options_, team, beside_);
    RecordingSink sink;
    sink.needs_areas = needs_areas_;
    for (;;) {
      Slot* slot = nullptr;
      int b = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stop_ || next_ >= blocks_) return;
        b = next_++;
        slot = &slots_[b % slots_.size()];
        // Block b - size uses the slot first; a later block must not take
        // it ahead of b, or the combiner would wait for b forever.
        changed_.wait(lock, [&] { return slot->turn == b || stop_; });
        if (stop_) return;
      }
      slot->gradient.assign(model_->num_param(), 0.0);
      slot->f = 0.0;
      slot->records.clear();
      sink.records = &slot->records;
      bool scored = true;
      for (int s = First(b); s < First(b + 1); ++s) slot->f += worker.Evaluate(s, count_, slot->gradient.data(), &sink, &scored);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->block = b;
        slot->done = true;
      }
      changed_.notify_all();
    }
  }

  // Sums the blocks in order and hands their records on; false when the
  // sink failed.
  bool Combine(double* gradient, double* f, ScoreSink* scores) {
    const int n = model_->num_param();
    bool scored = true;
    for (int b = 0; b < blocks_ && scored; ++b) {
      Slot& slot = slots_[b % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slot.done && slot.block == b; });
      }
      for (const Record& record : slot.records) {
        if (!scored) break;
        scored = scores->Scored(ToScores(record));
      }
      if (scored) {
        *f += slot.f;
        for (int i = 0; i < n; ++i) gradient[i] += slot.gradient[i];
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.done = false;
        slot.turn = b + static_cast<int>(slots_.size());
        stop_ = !scored;
      }
      changed_.notify_all();
    }
    return scored;
  }

 private:
  SampleScores ToScores(const Record& record) const {
    SampleScores scores;
    scores.index = record.index;
    scores.count = count_;
    scores.num_label = record.num_label;
    scores.sample = model_->train_set->samples[record.index];
    scores.score = &record.score;
    scores.aupr = record.aupr;
    scores.auroc = record.auroc;
    scores.positive = record.positive;
    return scores;
  }

  const bool beside_;
  CRFModel* model_;
  const TrainOptions& options_;
  const bool needs_areas_;
  const int count_;
  const int blocks_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int next_ = 0;
  bool stop_ = false;
};

}  // namespace

double ParallelGradient::Calc(double* gradient, ScoreSink* scores, bool* scored) {
  const int n = model_->num_param();
  for (int i = 0; i < n; ++i) gradient[i] = 0.0;
  // The potential tables are shared by all graphs: brought up to date here,
  // the threads only read them.
  model_->potentials.RefreshTables();
  // Only the threads that help are started: at most one per core, and no
  // more workers than blocks (a worker without a block has nothing to do);
  // the rest join the workers' teams.
  const int useful = WorkTeam::Useful(num_threads_);
  const int workers = std::max(1, std::min(useful, std::min(kBlocks, model_->num_sample)));
  const int team_size = useful / workers;
  if (team_size > 1 && teams_.empty()) {
    for (int t = 0; t < workers; ++t) teams_.push_back(std::make_unique<WorkTeam>(team_size));
  }
  // Each worker with a team may start two threads beside it: only where
  // the cores left over hold them all, or they would hold up the teams.
  const bool beside = team_size > 1 && WorkTeam::AllowedCores() - workers * team_size >= 2 * workers;
  Run run(model_, options_, workers, scores->NeedsAreas(), beside);
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t) {
    WorkTeam* team = teams_.empty() ? nullptr : teams_[t].get();
    threads.emplace_back([&run, team] { run.Work(team); });
  }
  double f = 0.0;
  *scored = run.Combine(gradient, &f, scores);
  for (std::thread& thread : threads) thread.join();
  return f;
}

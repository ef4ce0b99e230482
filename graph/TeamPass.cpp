/*
 * Runs one message pass across a team's threads and reduces it to a single largest change. Each
 * member draws runs of items from the shared schedule and steps through them with its own scratch,
 * where its change and any failure stay until all members are done. Only then does the calling
 * thread read the scratches.
 */
#include "graph/TeamPass.h"

template <bool kMaxProduct, int kL>
double TeamPass::Pass(WorkTeam* team, const NodeSteps& steps, bool forward, std::vector<StepScratch>* scratch) {
  schedule_.Restart();
  team->RunOnAll([&](int member) {
    StepScratch* s = &(*scratch)[member];
    // The scratch outlives the pass, so a change left from the last one would otherwise count
    // again.
    s->diff_max = 0.0;
    auto run = [&steps, s](const uint32_t* items, size_t count, bool up) {
      up ? StepItems<kMaxProduct, kL, true>(steps, items, count, s)
         : StepItems<kMaxProduct, kL, false>(steps, items, count, s);
    };
    schedule_.TakeShare(team, forward, member, run, &s->failure);
  });
  // Comes before the reduction, so a failed pass returns no change.
  RethrowFirstFailure(scratch);
  double diff_max = 0.0;
  for (const StepScratch& s : *scratch) {
    if (s.diff_max > diff_max) diff_max = s.diff_max;
  }
  return diff_max;
}

template <bool kMaxProduct, int kL, bool kUp>
void TeamPass::StepItems(const NodeSteps& steps, const uint32_t* items, size_t count, StepScratch* s) {
  const size_t ahead = NodeSteps::kFetchAhead;
  MessageChange change;
  for (size_t n = 0; n < count; ++n) {
    // As the sequential pass does: the messages of a step a few ahead are
    // fetched now, so that the misses overlap.
    if (n + ahead < count) {
      // The guard above also keeps the unsigned index from wrapping.
      const uint32_t next = items[kUp ? n + ahead : count - 1 - n - ahead];
      const int r = static_cast<int>(next >> 1);
      if ((next & 1) != 0) {
        steps.FetchFactor(r);
      } else {
        steps.FetchMessagesOf(r);
      }
    }
    const uint32_t item = items[kUp ? n : count - 1 - n];
    // The low bit tells the kind, the rest the rank: 7 is factor 3, 6 is variable 3.
    const int rank = static_cast<int>(item >> 1);
    if ((item & 1) != 0) {
      steps.Factor<kMaxProduct, kL>(rank, s, &change);
    } else {
      change.Raise(steps.Variable<kL>(rank, s));
    }
  }
  // Merged, not assigned, so that earlier runs of this member in the pass still count.
  s->diff_max = LargerChange(s->diff_max, change.Max());
}

// The template bodies are visible only here, so another label count needs its own lines to link.
template double TeamPass::Pass<false, 0>(WorkTeam*, const NodeSteps&, bool, std::vector<StepScratch>*);
template double TeamPass::Pass<false, 2>(WorkTeam*, const NodeSteps&, bool, std::vector<StepScratch>*);
template double TeamPass::Pass<false, 3>(WorkTeam*, const NodeSteps&, bool, std::vector<StepScratch>*);
template double TeamPass::Pass<true, 0>(WorkTeam*, const NodeSteps&, bool, std::vector<StepScratch>*);
template double TeamPass::Pass<true, 2>(WorkTeam*, const NodeSteps&, bool, std::vector<StepScratch>*);
template double TeamPass::Pass<true, 3>(WorkTeam*, const NodeSteps&, bool, std::vector<StepScratch>*);

#ifndef LANTHIX_GRAPH_TEAMPASS_H
#define LANTHIX_GRAPH_TEAMPASS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/GraphTopology.h"
#include "graph/MessageLayout.h"
#include "graph/NodeSteps.h"
#include "graph/PassSchedule.h"
#include "graph/WorkTeam.h"

// How the threads of a team split a pass of a graph: the steps of the
// sequential pass, on the same inputs, level by level (PassSchedule), the
// steps of a wide level to whichever member claims them, so the messages
// are the same to the bit. The largest change of the pass is the largest of
// the members', which does not depend on who took which step.
class TeamPass {
 public:
  // The levels of the layout's order, planned the first time a pass is
  // shared after each layout.
  bool planned() const { return schedule_.planned(); }
  void Plan(const MessageLayout& layout) { schedule_.Plan(layout); }
  // After the arrays were laid out again.
  void DropPlan() { schedule_ = PassSchedule(); }

  // One pass on team, backward or forward (as the sequential pass of that
  // number); member m works in (*scratch)[m]. Returns the largest change
  // of a message entry; the first failure of a member is thrown again once
  // all are done.
  template <bool kMaxProduct, int kL>
  double Pass(WorkTeam* team, const NodeSteps& steps, bool forward, std::vector<StepScratch>* scratch);

 private:
  // The steps of items[0 .. count), from the first up or from the last down.
  template <bool kMaxProduct, int kL, bool kUp>
  static void StepItems(const NodeSteps& steps, const uint32_t* items, size_t count, StepScratch* s);

  PassSchedule schedule_;
};

#endif

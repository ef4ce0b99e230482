#ifndef LANTHIX_GRAPH_SPLITPROPAGATION_H
#define LANTHIX_GRAPH_SPLITPROPAGATION_H

#include "graph/BeliefPropagation.h"
#include "graph/MessageLayout.h"
#include "graph/WorkTeam.h"

// The passes of one graph's runs done elsewhere (by parts of it that run
// side by side, see PartitionedPropagation), in place of the graph's own:
// the graph hands over its unary potentials and, between two runs without
// a reset, the messages its last run left, and takes back every factor's
// block as the one-process run would have left it. What the graph reads
// out after a run is then the one-process run's, bit for bit.
class SplitPropagation {
 public:
  struct Outcome {
    int passes;
    double change;  // the largest message change of the last pass
  };

  virtual ~SplitPropagation() = default;
  // One run within limits on layout's unary potentials, which leaves the
  // messages in layout's factor blocks. reset: every message was set to
  // 1/L since the last run. team: the graph's threads (null: none), free
  // for the run's own passes.
  virtual Outcome Run(PropagationKind kind, PassLimits limits, bool clamped, bool reset, MessageLayout* layout,
                      WorkTeam* team) = 0;
};

#endif

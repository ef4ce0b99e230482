/*
 * Turns the messages a propagation run left into marginals, max-products and beliefs, and hands
 * out pointers to the messages themselves. Callers pass ids, but the data lies in propagation
 * order, so reads first map the id through frank for a factor or vrank for a variable. The
 * single-item calls use shared room, factor_table_ or scratch 0, while the bulk calls split their
 * ids with ShareOut and write separate output ranges. On graphs above kFetchFrom nodes the bulk
 * walks also fetch a few ids ahead.
 */
#include "graph/GraphReadout.h"

const double* GraphReadout::FactorMarginal(int f) const {
  if (!Filled(f)) return nullptr;
  const size_t L = static_cast<size_t>(topology_->label_count());
  // Filled has let only arity 2 or 3 through, so the second case is a triangle: with 4 labels an
  // edge takes 16 cells and a triangle 64.
  const size_t cells = topology_->FactorArity(f) == 2 ? L * L : L * L * L;
  // The table grows but does not shrink here, and the next call overwrites or reallocates it, so a
  // returned pointer holds only until then. As this const method writes a shared member, calls
  // must not overlap across threads.
  if (factor_table_.size() < cells) factor_table_.resize(cells);
  propagation_->Steps().JointMarginal(propagation_->layout().frank[f], topology_->FactorFunctionIndex(f),
                                      topology_->FactorArity(f), factor_table_.data());
  return factor_table_.data();
}

void GraphReadout::FactorMarginals(int first, int count, size_t stride, double* out,
                                   const std::function<void(int, const double*)>& visit) const {
  const NodeSteps steps = propagation_->Steps();
  const MessageLayout& layout = propagation_->layout();
  const bool fetch = topology_->node_count() > GraphTopology::kFetchFrom;
  propagation_->ShareOut(static_cast<size_t>(count), [&](int, size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      // Factors by id lie at random in the propagation order: the block of
      // one a few ahead is fetched now, and where it lies before that, so
      // that the misses overlap.
      if (fetch && k + 2 * kFetchFactorsAhead < end) {
        steps.FetchFactorPlace(layout.frank[first + k + 2 * kFetchFactorsAhead]);
      }
      // With 16 factors ahead, step k = 0 fetches the place of factor first + 32 and the block of
      // first + 16. By step 16 the place of first + 32 is at hand when its own block is fetched.
      if (fetch && k + kFetchFactorsAhead < end) {
        const int ahead = first + static_cast<int>(k + kFetchFactorsAhead);
        steps.FetchFactor(layout.frank[ahead], topology_->FactorArity(ahead));
      }
      const int f = first + static_cast<int>(k);
      // visit is skipped along with the table, so a caller may see fewer than count calls.
      if (!Filled(f)) continue;
      steps.JointMarginal(layout.frank[f], topology_->FactorFunctionIndex(f), topology_->FactorArity(f),
                          out + k * stride);
      if (visit) visit(f, out + k * stride);
    }
  });
}

void GraphReadout::VisitMarginals(int first, int count, const std::function<void(int, const double*)>& visit) const {
  const bool fetch = topology_->node_count() > GraphTopology::kFetchFrom;
  propagation_->ShareOut(static_cast<size_t>(count), [&](int, size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      // The marginals lie in propagation order: the one a few ahead is
      // fetched now.
      if (fetch && k + kFetchFactorsAhead < end) FetchMarginal(first + static_cast<int>(k + kFetchFactorsAhead));
      const int i = first + static_cast<int>(k);
      visit(i, Marginal(i));
    }
  });
}

// Borrows scratch 0 from the pool the bulk walks draw on by member number, so it must not run
// beside them.
void GraphReadout::MaxProducts(int i, double* out) const {
  MaxProductsWith(propagation_->Steps(), i, propagation_->scratch(0), out);
}

void GraphReadout::MaxProductsWith(const NodeSteps& steps, int i, StepScratch* s, double* out) const {
  steps.VariableView<0>(propagation_->layout().vrank[i], s).MaxProducts(out);
}

void GraphReadout::MaxProductBeliefs(int i, double* out) const {
  BeliefsWith(propagation_->Steps(), i, propagation_->scratch(0), out);
}

// Normalizes in place, so a scale common to all products cancels: 1 and 3 give 0.25 and 0.75, and
// so do 4 and 12.
void GraphReadout::BeliefsWith(const NodeSteps& steps, int i, StepScratch* s, double* out) const {
  MaxProductsWith(steps, i, s, out);
  const int L = topology_->label_count();
  double sum = 0.0;
  for (int y = 0; y < L; ++y) sum += out[y];
  for (int y = 0; y < L; ++y) out[y] /= sum;
}

void GraphReadout::AllMaxProductBeliefs(double* out) const {
  const NodeSteps steps = propagation_->Steps();
  const size_t L = static_cast<size_t>(topology_->label_count());
  const bool fetch = topology_->node_count() > GraphTopology::kFetchFrom;
  propagation_->ShareOut(static_cast<size_t>(topology_->variable_count()),
                         [this, &steps, out, L, fetch](int member, size_t begin, size_t end) {
                           for (size_t i = begin; i < end; ++i) {
                             if (fetch) FetchVariableAhead(steps, i, end);
                             // Each variable writes only its own L entries, so the members need no
                             // lock: with 3 labels, variable 5 fills out[15] to out[17].
                             BeliefsWith(steps, static_cast<int>(i), propagation_->scratch(member), out + i * L);
                           }
                         });
}

void GraphReadout::AllMaxProductBeliefsOf(int label, double* out) const {
  const NodeSteps steps = propagation_->Steps();
  const size_t L = static_cast<size_t>(topology_->label_count());
  const bool fetch = topology_->node_count() > GraphTopology::kFetchFrom;
  propagation_->ShareOut(static_cast<size_t>(topology_->variable_count()),
                         [this, &steps, out, L, label, fetch](int member, size_t begin, size_t end) {
                           // The sum needs every label even though one is kept, so the full
                           // beliefs go to a buffer, made once per range rather than per variable.
                           std::vector<double> beliefs(L);
                           for (size_t i = begin; i < end; ++i) {
                             if (fetch) FetchVariableAhead(steps, i, end);
                             BeliefsWith(steps, static_cast<int>(i), propagation_->scratch(member), beliefs.data());
                             out[i] = beliefs[label];
                           }
                         });
}

const double* GraphReadout::VariableMessage(int i, int p) const {
  const MessageLayout& layout = propagation_->layout();
  // The code's low two bits are not part of the message number. The rest numbers the message from
  // the variable, and the one into it follows: code 40 gives 10, so message 11, which with 3
  // labels starts at entry 33.
  const uint32_t code = layout.vslot[layout.vstart[layout.vrank[i]] + p];
  return layout.messages.data() + ((code >> 2) + 1) * static_cast<uint64_t>(topology_->label_count());
}

const double* GraphReadout::FactorMessage(int f, int t) const {
  const MessageLayout& layout = propagation_->layout();
  // A block alternates the message from the variable at t and the one to it, hence 2 * t. With
  // base 10, t = 1 and 3 labels, m is 12 and the message starts at entry 36.
  const uint64_t m = layout.FactorBase(layout.frank[f]) + 2 * t;
  return layout.messages.data() + m * static_cast<uint64_t>(topology_->label_count());
}

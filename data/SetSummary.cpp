/*
 * Of reduces samples to per-label flags and a bit mask of triangle kinds; Add merges another
 * summary in by OR, after translating its label ids, so repeating a merge changes nothing.
 */
#include "data/SetSummary.h"

#include "data/DataSample.h"

SetSummary SetSummary::Of(const std::vector<DataSample*>& samples, int num_label) {
  SetSummary summary;
  summary.known.assign(static_cast<size_t>(num_label), 0);
  summary.hidden.assign(static_cast<size_t>(num_label), 0);
  summary.samples = static_cast<long long>(samples.size());
  for (const DataSample* sample : samples) {
    if (sample == nullptr) continue;
    for (const DataNode* node : sample->nodes) {
      if (node->label_kind == 0) summary.any_known = true;
      // A label outside the range, such as -1, has no slot, but its node has already counted
      // towards any_known.
      if (node->label < 0 || node->label >= num_label) continue;
      (node->label_kind == 0 ? summary.known : summary.hidden)[static_cast<size_t>(node->label)] = 1;
    }
    for (const DataTriangle* t : sample->triangles) summary.triangle_kinds |= 1u << t->type;
  }
  return summary;
}

void SetSummary::Add(const SetSummary& part, const std::vector<int>& map) {
  any_known = any_known || part.any_known;
  triangle_kinds |= part.triangle_kinds;
  for (size_t k = 0; k < map.size(); ++k) {
    const size_t id = static_cast<size_t>(map[k]);
    // A negative map entry turns into a huge size_t, so this one test skips it too.
    if (id >= known.size()) continue;
    if (k < part.known.size() && part.known[k] != 0) known[id] = 1;
    if (k < part.hidden.size() && part.hidden[k] != 0) hidden[id] = 1;
  }
}

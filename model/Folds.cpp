#include "model/Folds.h"

#include <map>
#include <random>
#include <utility>

namespace folds {

std::vector<int> Assign(const std::vector<int>& labels, int k, uint64_t seed) {
  std::vector<int> fold(labels.size(), 0);
  if (k <= 1) return fold;
  // Labels in increasing order, each with its nodes in file order.
  std::map<int, std::vector<size_t>> by_label;
  for (size_t i = 0; i < labels.size(); ++i) by_label[labels[i]].push_back(i);
  std::mt19937_64 engine(seed);
  int next = 0;
  for (auto& entry : by_label) {
    std::vector<size_t>& nodes = entry.second;
    for (size_t i = nodes.size(); i > 1; --i) {
      // The modulo's bias is below 2^-40 for any list that fits in memory.
      const size_t j = static_cast<size_t>(engine() % i);
      std::swap(nodes[i - 1], nodes[j]);
    }
    for (const size_t node : nodes) {
      fold[node] = next;
      next = (next + 1) % k;
    }
  }
  return fold;
}

}  // namespace folds

#ifndef LANTHIX_DATA_TASKSPREAD_H
#define LANTHIX_DATA_TASKSPREAD_H

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

// Runs task(k) for every k in [0, count) on at most threads threads, the
// caller's among them: thread t takes t, t + used, t + 2 * used, ..., so
// that neighbouring tasks of about equal size spread evenly.
template <typename Task>
void SpreadTasks(size_t count, int threads, const Task& task) {
  const size_t used = std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), count));
  std::vector<std::thread> team;
  for (size_t t = 1; t < used; ++t) {
    team.emplace_back([&task, t, used, count] {
      for (size_t k = t; k < count; k += used) task(k);
    });
  }
  for (size_t k = 0; k < count; k += used) task(k);
  for (std::thread& thread : team) thread.join();
}

#endif

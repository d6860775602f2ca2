// The one way the recompiler spreads independent work over threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace tessel::analysis {

// Runs work(worker, i) for every i below n on up to `jobs` threads (worker numbers them from
// 0), each taking the next index. An exception thrown for an index is rethrown here after all
// threads end, the lowest index's first, so the outcome does not depend on the scheduling.
template <typename Work>
void parallel_for(std::size_t n, std::size_t jobs, const Work& work) {
  std::vector<std::exception_ptr> thrown(n);
  std::atomic<std::size_t> next{0};
  auto run = [&](std::size_t worker) {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      try {
        work(worker, i);
      } catch (...) {
        thrown[i] = std::current_exception();
      }
    }
  };
  const std::size_t workers = std::min(n, std::max<std::size_t>(1, jobs));
  if (workers <= 1) {
    run(0);
  } else {
    std::vector<std::thread> threads;
    for (std::size_t worker = 0; worker < workers; ++worker) threads.emplace_back(run, worker);
    for (std::thread& thread : threads) thread.join();
  }
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace tessel::analysis

#pragma once
// Runs a few jobs at once on the process's data-parallel pool (oneTBB, held to the thread budget)
// and waits for all of them before answering, so the jobs may use data the calling thread owns.
// The pool's threads are reused: a run of many small branches would otherwise spend its time
// starting and ending threads. A job that throws answers `panic_text`.
#include "base/result.h"

#include <oneapi/tbb/task_group.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::executor {

// `job(i)` for i in [0, count); answers in index order.
template <typename T, typename Job>
std::vector<Result<T>> run_scoped_jobs(size_t count, const Job& job, const std::string& panic_text) {
  std::vector<std::optional<Result<T>>> answers(count);
  oneapi::tbb::task_group jobs;
  for (size_t i = 0; i < count; ++i) {
    jobs.run([&answers, &job, &panic_text, i] {
      try {
        answers[i].emplace(job(i));
      } catch (...) {
        answers[i].emplace(error(panic_text));
      }
    });
  }
  jobs.wait();
  std::vector<Result<T>> results;
  results.reserve(count);
  for (auto& answer : answers) results.push_back(std::move(*answer));
  return results;
}

}  // namespace qv::regex_analysis::executor

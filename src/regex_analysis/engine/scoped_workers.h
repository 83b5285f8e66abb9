#pragma once
// Runs a few jobs on threads of their own and waits for all of them before answering, so the
// jobs may use data the calling thread owns. A job that throws answers `panic_text`.
#include "base/result.h"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qv::regex_analysis::executor {

// `job(i)` for i in [0, count), all started before any is waited for; answers in index order.
template <typename T, typename Job>
std::vector<Result<T>> run_on_scoped_threads(size_t count, const Job& job, const std::string& panic_text) {
  std::vector<std::optional<Result<T>>> answers(count);
  std::vector<std::thread> threads(count);
  for (size_t i = 0; i < count; ++i) {
    try {
      threads[i] = std::thread([&answers, &job, &panic_text, i] {
        try {
          answers[i].emplace(job(i));
        } catch (...) {
          answers[i].emplace(error(panic_text));
        }
      });
    } catch (const std::system_error& e) {
      answers[i].emplace(errorf("Cannot start a worker thread: {}", e.what()));
    }
  }
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  std::vector<Result<T>> results;
  results.reserve(count);
  for (auto& answer : answers) results.push_back(std::move(*answer));
  return results;
}

}  // namespace qv::regex_analysis::executor

#pragma once
// Tests wait for a fact, not for a time: a condition is polled until it holds or its deadline
// passes, so a quick machine goes on at once and a loaded one gets the whole deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qv::testing {

// Polls `holds` every `step` until it returns true (then true) or `deadline` has passed (then
// false, after one last look).
template <typename Predicate>
bool eventually(Predicate&& holds, std::chrono::milliseconds deadline = std::chrono::seconds(10),
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= until) return holds();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace qv::testing

// Fails the test (and leaves it) when `condition` has not held within `deadline`.
#define ASSERT_EVENTUALLY(condition, deadline)                                                     \
  ASSERT_TRUE(::qv::testing::eventually([&] { return static_cast<bool>(condition); }, (deadline))) \
      << "still false after " #deadline ": " #condition

// The reloads after the page's web process died: spaced out, at most three within a minute.
#include "window/page_restarts.h"

#include <gtest/gtest.h>

namespace qv::window {
namespace {

using namespace std::chrono_literals;

TEST(RestartBudget, ThreeReloadsAMinuteWithALongerWaitEachThenNone) {
  RestartBudget budget;
  const auto start = RestartBudget::Clock::time_point{} + 1h;
  EXPECT_EQ(budget.next_restart(start), 500ms);
  EXPECT_EQ(budget.next_restart(start + 5s), 1000ms);
  EXPECT_EQ(budget.next_restart(start + 10s), 2000ms);
  EXPECT_EQ(budget.next_restart(start + 15s), std::nullopt);
  EXPECT_EQ(budget.next_restart(start + 59s), std::nullopt);
  // A minute after the first reload it no longer counts.
  EXPECT_EQ(budget.next_restart(start + 60s), 2000ms);
  EXPECT_EQ(budget.next_restart(start + 61s), std::nullopt);

  budget.reset();  // the user tried again
  EXPECT_EQ(budget.next_restart(start + 62s), 500ms);
}

}  // namespace
}  // namespace qv::window

/*
 * Checks that a guarded value is reachable by one holder at a time and that an exception thrown
 * while holding it blocks ordinary locking afterwards; a last test pins the system error text.
 */
#include "base/guarded.h"

#include "base/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace {

TEST(Guarded, LockGivesAccessAndReleasesForTheNextUser) {
  qv::Guarded<int> counter(0);
  std::thread([&] {
    for (int i = 0; i < 1000; ++i) ++**counter.lock();
  }).join();
  // The join above comes first, so the total is exactly 1000 + 1000.
  for (int i = 0; i < 1000; ++i) ++**counter.lock();
  EXPECT_EQ(**counter.lock(), 2000);
}

TEST(Guarded, AHolderThatThrowsPoisonsTheLock) {
  qv::Guarded<int> state(1);
  // The 2 is written before the throw and is not rolled back.
  EXPECT_THROW(
      {
        auto held = state.lock();
        **held = 2;
        throw std::runtime_error("step failed");
      },
      std::runtime_error);
  auto again = state.lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Lock error: poisoned lock: another task failed inside");
  // Steps that must go on (returning a lent source) still get in.
  EXPECT_EQ(*state.lock_ignoring_poison(), 2);
}

TEST(SystemError, NamesTheTextAndTheNumber) {
  EXPECT_EQ(qv::system_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace

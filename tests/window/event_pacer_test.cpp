// The core's progress events on their way to the page: a few a second, the newest kept, and the
// last one always ahead of the event that ends the work.
#include "window/event_pacer.h"

#include <gtest/gtest.h>

namespace qv::window {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProgress = "file://index-progress";

PageEvent progress(const std::string& file, int bytes) {
  return {kProgress, R"({"fileId":")" + file + R"(","bytesProcessed":)" + std::to_string(bytes) + "}"};
}

PageEvent ready(const std::string& file) { return {"file://index-ready", R"({"fileId":")" + file + R"("})"}; }

class EventPacerTest : public ::testing::Test {
 protected:
  EventPacer pacer{{kProgress}, 500ms};
  // A made-up instant: each call is handed its time, so the tests neither sleep nor depend on how
  // fast the machine is.
  EventPacer::Clock::time_point start = EventPacer::Clock::time_point{} + 1h;
};

TEST_F(EventPacerTest, FirstProgressGoesAtOnceLaterOnesKeepOnlyTheNewestUntilTheIntervalPassed) {
  EXPECT_EQ(pacer.offer(progress("a", 1), start), std::vector{progress("a", 1)});
  EXPECT_TRUE(pacer.offer(progress("a", 2), start + 100ms).empty());
  EXPECT_TRUE(pacer.offer(progress("a", 3), start + 200ms).empty());
  // The due time counts from the delivery at start, not from the offers at 100 ms and 200 ms that
  // were kept back.
  EXPECT_EQ(pacer.next_due(), start + 500ms);
  EXPECT_TRUE(pacer.take_due(start + 499ms).empty());
  EXPECT_EQ(pacer.take_due(start + 500ms), std::vector{progress("a", 3)});
  EXPECT_EQ(pacer.next_due(), std::nullopt);
  // The interval counts from that delivery.
  EXPECT_TRUE(pacer.offer(progress("a", 4), start + 900ms).empty());
  EXPECT_EQ(pacer.take_due(start + 1000ms), std::vector{progress("a", 4)});
  // The last delivery was at 1000 ms and nothing is kept, so at 1600 ms, 600 ms later, the
  // interval has passed and the event goes straight out.
  EXPECT_EQ(pacer.offer(progress("a", 5), start + 1600ms), std::vector{progress("a", 5)});
}

TEST_F(EventPacerTest, AnyOtherEventHandsOnTheKeptProgressFirstAndTheNextProgressGoesAtOnce) {
  pacer.offer(progress("a", 1), start);
  pacer.offer(progress("a", 9), start + 100ms);
  // Progress 9 would be due only at 500 ms, but the ready event takes it along at 150 ms, so the
  // page never gets progress for a file after its end.
  EXPECT_EQ(pacer.offer(ready("a"), start + 150ms), (std::vector{progress("a", 9), ready("a")}));
  EXPECT_EQ(pacer.next_due(), std::nullopt);
  EXPECT_EQ(pacer.offer(progress("b", 1), start + 200ms), std::vector{progress("b", 1)});
  // Nothing kept: the other event goes alone.
  EXPECT_EQ(pacer.offer(ready("b"), start + 250ms), std::vector{ready("b")});
}

TEST_F(EventPacerTest, TwoFilesIndexedAtOnceArePacedApart) {
  EXPECT_EQ(pacer.offer(progress("a", 1), start), std::vector{progress("a", 1)});
  EXPECT_EQ(pacer.offer(progress("b", 1), start + 10ms), std::vector{progress("b", 1)});
  pacer.offer(progress("a", 2), start + 100ms);
  pacer.offer(progress("b", 2), start + 110ms);
  // Each file has its own interval: a was delivered at 0 and is due at 500 ms, b at 10 ms and is
  // due at 510 ms, so at 505 ms only a goes.
  EXPECT_EQ(pacer.take_due(start + 505ms), std::vector{progress("a", 2)});
  EXPECT_EQ(pacer.next_due(), start + 510ms);
  EXPECT_EQ(pacer.take_due(start + 510ms), std::vector{progress("b", 2)});
}

}  // namespace
}  // namespace qv::window

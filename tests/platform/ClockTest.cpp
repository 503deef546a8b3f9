/*
 * Checks the tick clock and the finer timestamp counter against each other, using taskDelay to let
 * time pass. The tick length is shared by the whole process, so the fixture puts it back to 1 ms
 * after each test.
 */
#include <gtest/gtest.h>

#include "platform/hooks.h"
#include "platform/vxworks.h"

namespace {

class Clocks : public ::testing::Test {
 protected:
  void TearDown() override { platform::setTickMilliseconds(1); }
};

TEST_F(Clocks, TickClockAdvancesAndFollowsTheTickLength) {
  EXPECT_EQ(platform::tickMilliseconds(), 1u);
  EXPECT_EQ(sysClkRateGet(), 1000);
  uint32_t t0 = tickGet();
  taskDelay(3);
  uint32_t t1 = tickGet();
  EXPECT_GE(t1 - t0, 3u);

  platform::setTickMilliseconds(10);
  EXPECT_EQ(platform::tickMilliseconds(), 10u);
  // The rate follows from the length: 1000 ms / 10 ms = 100 ticks a second.
  EXPECT_EQ(sysClkRateGet(), 100);
  uint32_t t2 = tickGet();
  EXPECT_GE(t2, t1);  // a new length does not step the count back
  uint64_t before = qoTimestamp64();
  taskDelay(2);
  // Dividing by the counts per millisecond gives milliseconds; two ticks of 10 ms must take at
  // least 20.
  uint64_t elapsedMs = (qoTimestamp64() - before) / (qoTimestampFreq() / 1000);
  EXPECT_GE(elapsedMs, 20u);
  EXPECT_GE(tickGet() - t2, 2u);

  platform::setTickMilliseconds(0);  // no such length: one millisecond
  EXPECT_EQ(platform::tickMilliseconds(), 1u);
}

TEST_F(Clocks, TimestampCounterIsMonotonicAtItsFrequency) {
  uint32_t freq = qoTimestampFreq();
  ASSERT_GE(freq, 1000000u);  // at least microsecond resolution
  EXPECT_EQ(qoTimestampFreq(), freq);
  uint64_t last = qoTimestamp64();
  for (int i = 0; i < 10000; ++i) {
    uint64_t now = qoTimestamp64();
    ASSERT_GE(now, last);
    last = now;
  }
  uint64_t before = qoTimestamp64();
  taskDelay(5);
  EXPECT_GE(qoTimestamp64() - before, 5ull * freq / 1000);
}

}  // namespace

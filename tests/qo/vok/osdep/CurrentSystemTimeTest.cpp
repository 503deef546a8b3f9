/*
 * Checks the conversion of a seconds and nanoseconds reading to AbsTime word by word, then the
 * live clock function against the system's real-time clock.
 */
#include "qo/vok/osdep/CurrentSystemTime.h"

#include <gtest/gtest.h>
#include <time.h>

#include "qo/vok/TimeWords.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using qo::vok::testing::Words;
using qo::vok::testing::WordsOf;

TEST(CurrentSystemTime, ClockReadings) {
  // The third word counts 2^-32 seconds, so half a second is 0x80000000. One nanosecond is 2^64 /
  // 10^9 in the two fraction words together, cut to 0x4_4B82FA09. In the row for 0xFFFFFFFF
  // seconds, adding 2082844800 carries into the first word and leaves 0x7C25B07F.
  struct Case {
    int64_t seconds;
    int32_t nanoseconds;
    Words want;
  } cases[] = {
      {0, 0, {0, 2082844800u, 0, 0}},
      {1, 500000000, {0, 2082844801u, 0x80000000, 0}},
      {1704067200, 0, {0, 3786912000u, 0, 0}},  // 2024-01-01
      {0, 1, {0, 2082844800u, 0x00000004, 0x4B82FA09}},
      {0, 999999999, {0, 2082844800u, 0xFFFFFFFB, 0xB47D0800}},
      {0xFFFFFFFFll, 0, {1, 0x7C25B07Fu, 0, 0}},  // the last second of the 32-bit count
      {0x100000001ll, 0, {0, 2082844801u, 0, 0}},  // counted modulo 2^32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.seconds << " s " << c.nanoseconds << " ns");
    EXPECT_EQ(WordsOf(ClockReadingToAbsTime(c.seconds, c.nanoseconds)), c.want);
  }
}

TEST(CurrentSystemTime, FollowsTheRealTimeClock) {
  struct timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  const AbsTime now = CurrentSystemTime();
  clock_gettime(CLOCK_REALTIME, &after);
  EXPECT_TRUE(ClockReadingToAbsTime(before.tv_sec, static_cast<int32_t>(before.tv_nsec)) <= now);
  EXPECT_TRUE(now <= ClockReadingToAbsTime(after.tv_sec, static_cast<int32_t>(after.tv_nsec)));
  // The two bounds above use the same conversion as the reading, so a fixed date is needed to
  // notice an error common to all three.
  EXPECT_TRUE(now > AbsTime(3786912000u));  // later than 2024-01-01
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

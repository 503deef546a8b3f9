/*
 * Checks how fixed-point seconds become whole counts of a time unit, either as a plain duration
 * through toUnitCount or as a time since a chosen epoch year through toEpochCount. Times count
 * from 1904, so the epoch form first shifts by the distance to its epoch, then scales and rounds.
 * Unknown units and modes still yield a count; the epoch form also reports them through a status.
 * The tables give inputs as four words where exact bits decide the rounding.
 */
#include "qo/vok/TimeUnits.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qo/vok/AbsTime.h"
#include "qo/vok/RelTime.h"
#include "qo/vok/TimeWords.h"

namespace qo {
namespace vok {
namespace testing {
namespace {

using namespace nQOZK100;

// Matches none of the named units used here. The count then falls back to seconds, so 7.6 gives 8
// when rounded to nearest.
const uint32_t kUnknownUnit = 0x36CAD7C8u;

TEST(TimeUnits, CountOfEachUnitAndMode) {
  struct Case {
    Words seconds;
    uint32_t unit;
    int32_t mode;
    int64_t want;
  } cases[] = {
      {WordsOf(Fixed(1.5)), kTimeUnitMilliseconds, 1, 1500},
      {WordsOf(Fixed(-1.5)), kTimeUnitMilliseconds, 1, -1500},
      {WordsOf(Fixed(0.0125)), kTimeUnitMilliseconds, 1, 13},  // the double is just above 12.5 ms
      {WordsOf(Fixed(0.0125)), kTimeUnitMilliseconds, 2, 12},
      {{0, 0, 0x03333333, 0x33333333}, kTimeUnitMilliseconds, 1, 12},  // just below 12.5 ms
      {{0, 0, 0x03333333, 0x33333333}, kTimeUnitMilliseconds, 3, 13},
      {WordsOf(Fixed(30)), kTimeUnitMilliseconds, 1, 30000},
      {WordsOf(Fixed(1)), kTimeUnitMicroseconds, 1, 1000000},
      {WordsOf(Fixed(1)), kTimeUnit100Nanoseconds, 1, 10000000},
      {WordsOf(Fixed(1)), kTimeUnitNanoseconds, 1, 1000000000},
      {WordsOf(Fixed(1e-9)), kTimeUnitNanoseconds, 1, 1},
      {WordsOf(Fixed(1e-9)), kTimeUnitNanoseconds, 2, 0},  // the double is just below 1 ns
      {WordsOf(Fixed(1)), kTimeUnitPicoseconds, 1, 1000000000000ll},
      {WordsOf(Fixed(1)), kTimeUnitFemtoseconds, 1, 1000000000000000ll},
      {WordsOf(Fixed(1)), kTimeUnitAttoseconds, 1, 1000000000000000000ll},
      {WordsOf(Fixed(-9)), kTimeUnitAttoseconds, 1, -9000000000000000000ll},
      {{0, 0, 0, 1}, kTimeUnitAttoseconds, 1, 0},  // 0.054 as
      {{0, 0, 0, 1}, kTimeUnitAttoseconds, 3, 1},
      {{0, 0, 0, 10}, kTimeUnitAttoseconds, 1, 1},  // 0.54 as
      {WordsOf(Fixed(9.7)), kTimeUnitSeconds, 2, 9},
      {WordsOf(Fixed(9.7)), kTimeUnitSeconds, 1, 10},
      {WordsOf(Fixed(90)), kTimeUnitMinutes, 1, 2},   // 1.5
      {WordsOf(Fixed(150)), kTimeUnitMinutes, 1, 2},  // 2.5: halves go to even
      {WordsOf(Fixed(210)), kTimeUnitMinutes, 1, 4},  // 3.5
      {WordsOf(Fixed(90)), kTimeUnitMinutes, 2, 1},
      {WordsOf(Fixed(90)), kTimeUnitMinutes, 3, 2},
      {WordsOf(Fixed(-90)), kTimeUnitMinutes, 4, -2},
      {WordsOf(Fixed(-90)), kTimeUnitMinutes, 2, -1},
      {WordsOf(Fixed(100)), kTimeUnitMinutes, 3, 2},
      {WordsOf(Fixed(7200)), kTimeUnitHours, 2, 2},
      {WordsOf(Fixed(5400)), kTimeUnitHours, 1, 2},
      {WordsOf(Fixed(-5400)), kTimeUnitHours, 1, -2},
      {WordsOf(Fixed(302400)), kTimeUnitDays, 1, 4},  // 3.5 days
      {WordsOf(Fixed(216000)), kTimeUnitDays, 1, 2},  // 2.5 days
      {WordsOf(Fixed(216000)), kTimeUnitDays, 4, 2},
      {WordsOf(Fixed(-1)), kTimeUnitDays, 4, -1},
      {WordsOf(Fixed(7.6)), kUnknownUnit, 1, 8},  // counted in seconds
      {WordsOf(Fixed(7.6)), 0, 2, 7},
      {WordsOf(Fixed(2.7)), kTimeUnitMilliseconds, 7, 2700},  // unknown mode: truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.seconds << " unit " << std::hex << c.unit << std::dec
                                      << " mode " << c.mode);
    EXPECT_EQ(toUnitCount(c.seconds.fixed(), c.unit, c.mode), c.want);
  }
}

TEST(TimeUnits, WaitStepsInMilliseconds) {
  // The host protocol's wait: 30 s less what has been waited, in 10 ms steps.
  RelTime remaining(30);
  remaining -= RelTime(29.99);
  // 29.99 has no exact binary form, so the remainder is merely close to 10 ms. Rounding to nearest
  // absorbs the error, where truncation could give 9.
  EXPECT_EQ(toUnitCount(remaining, kTimeUnitMilliseconds, 1), 10);
  RelTime waited(0);
  // The small error of one step is added 3000 times and must still round to nothing left.
  for (int i = 0; i < 3000; ++i) waited += RelTime(10 / 1000.0);
  EXPECT_EQ(toUnitCount(RelTime(30) - waited, kTimeUnitMilliseconds, 1), 0);
}

// From the start of 1904 to the start of 1970 are 66 years with 17 leap days: 24107 days of 86400
// s, or 2082844800 s.
const Fixed kUnixZero(0u, 2082844800u, 0u, 0u);

// Going back from 1904 to 1601 adds 9561628800 s; with the 2082844800 s up to 1970 that is
// 11644473600 s, or 116444736000000000 units of 100 ns. In the failing rows an unknown epoch
// leaves the count based on 1904, and an overflowing shift returns the wrapped sum, so a caller
// has to look at the status rather than the count.
TEST(TimeUnits, EpochCounts) {
  struct Case {
    Words time;
    int32_t epoch;
    uint32_t unit;
    int32_t mode;
    int64_t want;
    int32_t status;
  } cases[] = {
      {WordsOf(kUnixZero), 1970, kTimeUnitSeconds, 2, 0, 0},
      {WordsOf(kUnixZero), 1601, kTimeUnit100Nanoseconds, 2, 116444736000000000ll, 0},
      {WordsOf(kUnixZero), 1, kTimeUnitDays, 2, 719162, 0},
      {{0, 0, 0, 0}, 1, kTimeUnitSeconds, 2, 60052752000ll, 0},
      {{0, 0, 0, 0}, 1601, kTimeUnitSeconds, 2, 9561628800ll, 0},
      {{0, 0, 0, 0}, 1970, kTimeUnitSeconds, 2, -2082844800ll, 0},
      {{0, 0, 0, 0}, 1970, kTimeUnitMilliseconds, 2, -2082844800000ll, 0},
      {{0, 0, 0, 0}, 1970, kTimeUnitDays, 2, -24107, 0},
      // 2024-01-01 00:00:00 UTC, as a GUID timestamp
      {{0, 3786912000u, 0, 0}, 1601, kTimeUnit100Nanoseconds, 2, 133485408000000000ll, 0},
      {{0, 2082844800u, 0x80000000, 0}, 1970, kTimeUnitMilliseconds, 2, 500, 0},
      {{0, 2082844800u, 0x80000000, 0}, 1970, kTimeUnitSeconds, 1, 0, 0},
      {{0, 2082844800u, 0x80000000, 0}, 1970, kTimeUnitSeconds, 3, 1, 0},
      {{0, 2082844799u, 0x80000000, 0}, 1970, kTimeUnitSeconds, 4, -1, 0},
      {{0, 2082844799u, 0x80000000, 0}, 1970, kTimeUnitSeconds, 1, 0, 0},  // -0.5 is no wrap
      // failures
      {{0, 5, 0, 0}, 2000, kTimeUnitSeconds, 2, 5, kTimeStatusInvalid},  // counted from 1904
      {{0, 5, 0, 0}, 0, kTimeUnitMilliseconds, 2, 5000, kTimeStatusInvalid},
      {WordsOf(kUnixZero), 1970, kUnknownUnit, 2, 0, kTimeStatusInvalid},
      {WordsOf(Fixed(2082844807.5)), 1970, kTimeUnitSeconds, 8, 7, kTimeStatusInvalid},
      {{0x7FFFFFFF, 0xFFFFFFFF, 0, 0}, 1, kTimeUnitSeconds, 2, INT64_MIN + 60052751999ll,
       kTimeStatusOverflow},
      {{0x80000000, 0, 0, 0}, 1970, kTimeUnitSeconds, 2, INT64_MAX - 2082844799ll,
       kTimeStatusOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.time << " epoch " << c.epoch << " unit " << std::hex
                                      << c.unit << std::dec << " mode " << c.mode);
    int32_t status = 0;
    EXPECT_EQ(toEpochCount(c.time.fixed(), c.epoch, c.unit, c.mode, &status), c.want);
    EXPECT_EQ(status, c.status);
    // A null status drops the report but must not change the count.
    EXPECT_EQ(toEpochCount(c.time.fixed(), c.epoch, c.unit, c.mode, nullptr), c.want);
  }
}

// Looking at the sign of the product is not enough to detect overflow, as the first two cases
// show: one wraps to a positive value, the other to a negative one.
TEST(TimeUnits, AProductOutsideTheRangeIsAnOverflowEvenWhenItKeepsItsSign) {
  // 2^41 s since 1970 in nanoseconds: the wrapped product stays positive.
  int32_t status = 0;
  toEpochCount(Fixed(int64_t(2201106100352ll)), 1970, kTimeUnitNanoseconds, 2, &status);
  EXPECT_EQ(status, kTimeStatusOverflow);
  // 2^40 s: the wrapped product turns negative.
  status = 0;
  toEpochCount(Fixed(int64_t((1ll << 40) + 2082844800ll)), 1970, kTimeUnitNanoseconds, 2,
               &status);
  EXPECT_EQ(status, kTimeStatusOverflow);
  // The largest count that fits.
  status = 0;
  // 9223372036 s is 9223372036000000000 ns, under the 64-bit limit of 9223372036854775807; one
  // second more would pass it.
  EXPECT_EQ(toEpochCount(Fixed(int64_t(9223372036ll + 2082844800ll)), 1970, kTimeUnitNanoseconds,
                         2, &status),
            9223372036000000000ll);
  EXPECT_EQ(status, 0);
  status = 0;
  toEpochCount(AbsTime::max, 1970, kTimeUnitNanoseconds, 2, &status);
  EXPECT_EQ(status, kTimeStatusOverflow);
}

TEST(TimeUnits, EpochCountKeepsTheFirstFailure) {
  // A negative status marks an earlier failure, so the call leaves it alone yet still returns the
  // count. This lets several conversions share one status.
  int32_t status = -7;
  EXPECT_EQ(toEpochCount(kUnixZero, 1970, kTimeUnitSeconds, 2, &status), 0);
  EXPECT_EQ(status, -7);
  status = 0;
  toEpochCount(Fixed(0x80000000u, 0u, 0u, 0u), 1999, kUnknownUnit, 0, &status);
  EXPECT_EQ(status, kTimeStatusInvalid);
  status = 0;
  // Two things are wrong here: the shift to year 1 overflows and the unit is unknown. The overflow
  // is reported, so it must be detected before the unit is judged.
  toEpochCount(Fixed(0x7FFFFFFFu, 0u, 0u, 0u), 1, kUnknownUnit, 1, &status);
  EXPECT_EQ(status, kTimeStatusOverflow);
  status = 3;  // a non-negative status is not a failure and may be replaced
  toEpochCount(kUnixZero, 1234, kTimeUnitSeconds, 2, &status);
  EXPECT_EQ(status, kTimeStatusInvalid);
}

}  // namespace
}  // namespace testing
}  // namespace vok
}  // namespace qo

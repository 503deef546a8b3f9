#include "qo/vok/osdep/AbsTimeToString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

// Seconds since 1970 plus a fraction, as an absolute time (from 1904).
AbsTime At(int64_t unixSeconds, double fraction = 0.0) {
  AbsTime t(static_cast<int64_t>(unixSeconds + 2082844800ll));
  t += AbsTime(fraction);
  return t;
}

const int64_t k20240101 = 1704067200;  // 2024-01-01 00:00:00 UTC
const int64_t k123456 = 12 * 3600 + 34 * 60 + 56;

std::string Text(const AbsTime& time, const WChar* date, const WChar* timeFormat, u32 digits,
                 i32 zone = 0, bool timeFirst = false, const WChar* suffix = nullptr,
                 i32 selector = kFractionSeparatorPoint) {
  WString result(u"leftover");
  AbsTimeToString(result, time, date, timeFormat, digits, zone, timeFirst, suffix, selector);
  return std::string(NString(result).c_str());
}

TEST(AbsTimeToString, FractionDigitsAndSeparators) {
  struct Case {
    int64_t seconds;
    double fraction;
    u32 digits;
    i32 selector;
    const char* want;
  } cases[] = {
      {k20240101 + k123456, 0.789, 2, kFractionSeparatorPoint, "12:34:56.79"},
      {k20240101 + k123456, 0.789, 3, kFractionSeparatorPoint, "12:34:56.789"},
      {k20240101 + k123456, 0.789, 1, kFractionSeparatorComma, "12:34:56,8"},
      {k20240101 + k123456, 0.789, 2, 0, "12:34:56.79"},  // the C locale's point
      {k20240101 + k123456, 0.05, 3, kFractionSeparatorPoint, "12:34:56.050"},
      // Rounds up to a whole second: the seconds move on, the fraction is 0.
      {k20240101 + k123456, 0.996, 2, kFractionSeparatorPoint, "12:34:57.00"},
      {k20240101 + 86399, 0.9996, 3, kFractionSeparatorPoint, "00:00:00.000"},
      // Without fraction digits the second is rounded, halves to even.
      {k20240101 + k123456, 0.5, 0, kFractionSeparatorPoint, "12:34:56"},
      {k20240101 + k123456 + 1, 0.5, 0, kFractionSeparatorPoint, "12:34:58"},
      {k20240101 + k123456, 0.51, 0, kFractionSeparatorPoint, "12:34:57"},
      // Before 1970 the fraction counts from the second below, and so do
      // the seconds printed beside it.
      {-1, 0.5, 1, kFractionSeparatorPoint, "23:59:59.5"},
      {-2, 0.25, 2, kFractionSeparatorPoint, "23:59:58.25"},
      {-1, 0.5, 0, kFractionSeparatorPoint, "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.seconds << " + " << c.fraction << ", " << c.digits
                                      << " digits, selector " << c.selector);
    EXPECT_EQ(Text(At(c.seconds, c.fraction), u"", u"%H:%M:%S", c.digits, 0, false, nullptr,
                   c.selector),
              c.want);
  }
}

TEST(AbsTimeToString, FractionGoesAfterEverySecondsConversion) {
  const AbsTime t = At(k20240101 + k123456, 0.25);
  struct Case {
    const WChar* format;
    const char* want;
  } cases[] = {
      {u"%S|%S", "56.25|56.25"},
      {u"%#S", "56.25"},
      {u"%M:%S h", "34:56.25 h"},
      {u"%%S %S", "%S 56.25"},  // a literal %S is text, not the seconds
      {u"%X", "12:34:56"},      // %X holds no %S
      {u"%T", "12:34:56"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(NString(WString(c.format)).c_str());
    EXPECT_EQ(Text(t, u"", c.format, 2), c.want);
  }
}

TEST(AbsTimeToString, PartsOrderSuffixAndEmptyFormats) {
  const AbsTime t = At(k20240101 + k123456);
  struct Case {
    const WChar* date;
    const WChar* time;
    bool timeFirst;
    const WChar* suffix;
    const char* want;
  } cases[] = {
      {u"%Y-%m-%d", u"%H:%M:%S", false, nullptr, "2024-01-01 12:34:56"},
      {u"%Y-%m-%d", u"%H:%M:%S", true, nullptr, "12:34:56 2024-01-01"},
      {u"%Y-%m-%d", u"", false, nullptr, "2024-01-01"},
      {u"", u"%H:%M", true, nullptr, "12:34"},
      {u"", u"", false, nullptr, ""},
      {u"%Y-%m-%d", u"%H:%M:%S", false, u"UTC", "2024-01-01 12:34:56 UTC"},
      {u"%Y-%m-%d", u"%H:%M:%S", true, u"UTC", "12:34:56 UTC 2024-01-01"},
      {u"%Y-%m-%d", u"%H:%M:%S", false, u"", "2024-01-01 12:34:56"},
      {u"%Y-%m-%d", u"", false, u"UTC", "2024-01-01"},  // no time part, no suffix
      {u"", u"%H", false, u"100% %S %", "12 100% %S %"},
      {nullptr, nullptr, false, nullptr, "01/01/24 12:34:56"},  // %x and %X in the C locale
  };
  // The default formats switch to the environment's locale: make it C
  // whatever the runner passes on.
  ::setenv("LC_ALL", "C", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.date ? NString(WString(c.date)).c_str() : "(null)")
                                      << " / " << (c.time ? NString(WString(c.time)).c_str() : "(null)"));
    EXPECT_EQ(Text(t, c.date, c.time, 0, 0, c.timeFirst, c.suffix), c.want);
  }
}

TEST(AbsTimeToString, SuffixWithPercentKeepsItsTextBesideAFraction) {
  EXPECT_EQ(Text(At(k20240101 + k123456, 0.5), u"", u"%S", 1, 0, false, u"%Sure"), "56.5 %Sure");
}

TEST(AbsTimeToString, CalendarEdges) {
  struct Case {
    AbsTime time;
    const char* want;
  } cases[] = {
      {At(0), "1970-01-01 00:00:00"},
      {AbsTime(static_cast<int64_t>(2082844800)), "1970-01-01 00:00:00"},
      {At(-1), "1969-12-31 23:59:59"},
      {At(0x7FFFFFFF), "2038-01-19 03:14:07"},
      // Past the 32-bit count the low 32 bits are what is broken down, the
      // same on every host.
      {At(0x80000000ll), "1901-12-13 20:45:52"},
      {AbsTime(static_cast<int64_t>(0)), "1904-01-01 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Text(c.time, u"%Y-%m-%d", u"%H:%M:%S", 0), c.want);
  }
}

TEST(AbsTimeToString, LocalTimeFollowsTheZone) {
  // Tests run with TZ=UTC.
  const AbsTime t = At(k20240101 + k123456);
  EXPECT_EQ(Text(t, u"%Y-%m-%d", u"%H:%M:%S", 0, 1), "2024-01-01 12:34:56");
  EXPECT_EQ(BreakDownLocal(t, true).tm_hour, 12);
  EXPECT_EQ(BreakDownUtc(t, true).tm_isdst, -1);
}

TEST(AbsTimeToString, MinimumTimeIsEmptyWhateverTheFormats) {
  EXPECT_EQ(Text(AbsTime::min, u"%Y", u"%H:%M:%S", 3, 0, false, u"x"), "");
  EXPECT_EQ(Text(AbsTime::min, nullptr, nullptr, 0), "");
}

TEST(AbsTimeToString, TooManyFractionDigitsThrow) {
  WString result;
  EXPECT_THROW_AT(exception::InvalidArgument,
                  AbsTimeToString(result, At(0), u"", u"%S", 4, 0, false, nullptr, 1),
                  "qo/vok/osdep/AbsTimeToString", 596);
}

TEST(AbsTimeToString, TextLongerThanTheBufferIsEmpty) {
  // 600 characters of text do not fit the 512-byte buffer; what strftime
  // left in it must not show.
  WString longFormat(600, u'x');
  EXPECT_EQ(Text(At(0), u"", longFormat.c_str(), 0), "");
  WString fits(511, u'x');
  EXPECT_EQ(Text(At(0), u"", fits.c_str(), 0).size(), 511u);
}

TEST(AbsTimeToString, AppendFractionMovesTheTime) {
  WString format(u"%S");
  AbsTime t = At(10, 0.9999);
  AppendFraction(format, t, 3, kFractionSeparatorPoint);
  EXPECT_EQ(std::string(NString(format).c_str()), "%S.000");
  EXPECT_TRUE(t == At(11, 0.9999));  // one second on; the break-down drops the rest
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

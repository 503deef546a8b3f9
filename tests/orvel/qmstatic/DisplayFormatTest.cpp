/*
 * Pins how doubles become display text and how day numbers become calendar fields. A helper runs a
 * value through FormatDisplayValue by table index, and a case table compares the text with what is
 * expected. The time and date formats take the value as days, with the fraction as time of day.
 * Further tests fix the failure side: a result that does not fit is replaced by asterisks and
 * reported as a negative count, and a missing buffer is left alone.
 */
#include "orvel/qmstatic/DisplayFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The size argument is what the formatter is told, while the real buffer stays at 64 bytes, so a
// caller may pass less to force an overflow but must not pass more. The fill with 'x' makes a
// missing terminator show up as extra characters. A non-negative result must equal the text
// length; a negative one is left for the caller to check through result.
std::string Format(uint32_t index, double value, int32_t* result = nullptr, uint32_t size = 64) {
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  const int32_t n = FormatDisplayValue(index, buffer, size, value);
  if (result) *result = n;
  if (n >= 0) {
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer));
  }
  return std::string(buffer);
}

TEST(DisplayFormatTest, TablesHoldSeventySevenEntries) {
  EXPECT_EQ(kDisplayFormatCount, 77u);
  EXPECT_STREQ(pszFmt[0], "%G");
  EXPECT_STREQ(pszFmt[76], "%2.2u/%2.2u/%4.4u %2.2u:%2.2u:%2.2u.%3.3u");
  EXPECT_STREQ(pszFmtName[0], "General");
  EXPECT_STREQ(pszFmtName[35], "HH:MM");
  EXPECT_STREQ(pszFmtName[63], "0x00000000");
  EXPECT_STREQ(pszFmtName[76], "dd/mm/yyyy hh:mm:ss.sss");
  for (uint32_t i = 0; i < kDisplayFormatCount; ++i) {
    EXPECT_NE(pszFmt[i], nullptr) << i;
    EXPECT_NE(pszFmtName[i], nullptr) << i;
  }
  EXPECT_STREQ(szOverflow, "***************");
}

TEST(DisplayFormatTest, ValuesInTheirFormats) {
  // In the time formats 0.5 at index 29 is 0.5 * 1440 = 720 minutes, and 1.5 at index 35 is 36:00,
  // because elapsed hours run on past 24.
  const struct {
    uint32_t index;
    double value;
    const char* text;
  } cases[] = {
      {0, 0.5, "0.5"},
      {0, 1e20, "1E+20"},
      {0, 1e100, "1E+100"},
      {0, -2.25, "-2.25"},
      {99, 0.5, "0.5"},  // beyond the table: general
      {1, 1.7, "2"},
      {3, 1.257, "1.26"},
      {9, 0.5, "0.50000000"},
      {11, 1234.0, "1.2E+03"},
      {19, 7.0, "07"},
      {25, 42.0, "00000042"},
      {26, 0.5, "12"},
      {28, 0.75, "18.00"},
      {29, 0.5, "720"},
      {32, 0.5, "43200"},
      {34, 0.25, "21600.00"},
      {35, 1.5, "36:00"},
      {36, 1.5, "36:00:00"},
      {37, 0.5 + 1.5 / 86400.0, "12:00:01.5"},
      {39, 0.5 + 0.123 / 86400.0, "12:00:00.123"},
      {40, 1.0 + 30.0 / 86400.0, "1440:30"},
      {43, 2.0 / 1440.0 + 0.25 / 86400.0, "02:00.250"},
      {36, -1.5, "-36:00:00"},
      {44, 0.75, "18:00"},
      {45, 0.75 + 1.0 / 86400.0, "18:00:01"},
      {46, 61.25, "03/01 06:00"},
      {48, 60.0, "02/29/00"},
      {50, 1462.5, "01/01/04 12:00:00"},
      {53, 61.0, "01/03/00"},
      {56, 255.0, "0xFF"},
      {63, 255.0, "0x000000FF"},
      {63, 3000000000.0, "0xB2D05E00"},
      {63, -1.0, "0xFFFFFFFF"},
      {64, 1462.0, "01/01/1904"},
      {67, 61.0, "01/03/1900"},
      {70, 1462.0, "1904-01-01"},
      {72, 44197.75, "2021-01-01 18:00:00"},
      {73, 0.5 + 0.15 / 86400.0, "12:00:00.1"},
      {74, 1462.0, "1904-01-01 00:00:00.000"},
      {75, 366.5, "12/31/1900 12:00:00.000"},
      {76, 367.0, "01/01/1901 00:00:00.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Format(c.index, c.value), c.text);
  }
}

TEST(DisplayFormatTest, ValuesThatDoNotFitBecomeAsterisks) {
  int32_t n = 0;
  // The buffer is large enough here; it is the hour count, 3e9 * 24, that cannot be shown.
  EXPECT_EQ(Format(35, 3e9, &n), "***************");
  EXPECT_EQ(n, -15);
  // Six bytes hold five asterisks and the terminator, hence -5.
  EXPECT_EQ(Format(35, -3e9, &n, 6), "*****");
  EXPECT_EQ(n, -5);
  EXPECT_EQ(Format(0, 123456.0, &n, 4), "***");
  EXPECT_EQ(n, -3);
  EXPECT_EQ(Format(63, 255.0, &n, 10), "*********");
  EXPECT_EQ(n, -9);
  // The date has exactly ten characters, so ten bytes leave no room for the terminator.
  EXPECT_EQ(Format(70, 1462.0, &n, 10), "*********");
  // A count of minutes beyond 32 bits is not wrapped.
  EXPECT_EQ(Format(40, 3e6, &n), "***************");
  EXPECT_EQ(n, -15);
}

TEST(DisplayFormatTest, NoBufferNoText) {
  EXPECT_EQ(FormatDisplayValue(0, nullptr, 10, 1.0), 0);
  char c = 'x';
  EXPECT_EQ(FormatDisplayValue(0, &c, 0, 1.0), 0);
  EXPECT_EQ(c, 'x');
}

TEST(DisplayFormatTest, SetOverflowFillsAtMostFifteen) {
  char buffer[32];
  // The result is minus the number of asterisks, the smaller of 15 and size - 1. A size of 16 is
  // the least that holds all fifteen, and a size of 1 holds just the terminator and gives 0.
  EXPECT_EQ(SetOverflow(buffer, 32), -15);
  EXPECT_STREQ(buffer, "***************");
  EXPECT_EQ(SetOverflow(buffer, 16), -15);
  EXPECT_EQ(SetOverflow(buffer, 3), -2);
  EXPECT_STREQ(buffer, "**");
  EXPECT_EQ(SetOverflow(buffer, 1), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(DisplayFormatTest, DayNumbersBreakDownTheSpreadsheetWay) {
  // Day 1 is 1 January 1900, and 1900 counts as a leap year, so day 60 is 29 February and day 367
  // starts 1901. The weekday is the day number modulo 7 with 7 in place of 0: 61 gives 5. Day 0
  // becomes "January 0", and a negative number gives the same fields as day 0.
  const struct {
    double days;
    uint16_t year, dayOfYear, month, day, dayOfWeek, hour, minute, second, ms, daysInMonth, daysInYear;
  } cases[] = {
      {61.25, 1900, 61, 3, 1, 5, 6, 0, 0, 0, 31, 366},
      {60.0, 1900, 60, 2, 29, 4, 0, 0, 0, 0, 29, 366},
      {1.0, 1900, 1, 1, 1, 1, 0, 0, 0, 0, 31, 366},
      {367.0, 1901, 1, 1, 1, 3, 0, 0, 0, 0, 31, 365},
      {1096.0, 1902, 365, 12, 31, 4, 0, 0, 0, 0, 31, 365},
      {1461.0, 1903, 365, 12, 31, 5, 0, 0, 0, 0, 31, 365},
      {1462.0, 1904, 1, 1, 1, 6, 0, 0, 0, 0, 31, 366},
      {1521.0, 1904, 60, 2, 29, 2, 0, 0, 0, 0, 29, 366},
      {0.5 + 0.999 / 86400.0, 1900, 0, 1, 0, 7, 12, 0, 0, 999, 31, 366},
      {-5.0, 1900, 0, 1, 0, 7, 0, 0, 0, 0, 31, 366},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    tDate0 d;
    GetDate0(&c.days, &d);
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.dayOfYear, c.dayOfYear);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(d.dayOfWeek, c.dayOfWeek);
    EXPECT_EQ(d.hour, c.hour);
    EXPECT_EQ(d.minute, c.minute);
    EXPECT_EQ(d.second, c.second);
    EXPECT_EQ(d.millisecond, c.ms);
    EXPECT_EQ(d.daysInMonth, c.daysInMonth);
    EXPECT_EQ(d.daysInYear, c.daysInYear);
  }
}

}  // namespace

// Display formats of numbers: 77 printf formats for plain numbers, hours,
// minutes and seconds, durations, clock times, dates and hexadecimal, each
// with a display name. Durations, clock times and dates take day numbers
// counted the spreadsheet way: day 1 is 1900-01-01 and every fourth year from
// 1900 is a leap year (day 60 is 29 February 1900, day 1462 is 1904-01-01).
#pragma once

#include <cstdint>

const uint32_t kDisplayFormatCount = 77;

// Indexed 0 to 76.
extern const char* const pszFmt[kDisplayFormatCount];
extern const char* const pszFmtName[kDisplayFormatCount];

// Fifteen asterisks: the fill of a value that does not fit.
extern const char szOverflow[16];

// A day number broken down.
struct tDate0 {
  uint16_t year;
  uint16_t dayOfYear;  // from 1
  uint16_t month;      // 1 to 12
  uint16_t day;
  uint16_t dayOfWeek;  // 1 to 7
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
  uint16_t daysInMonth;
  uint16_t daysInYear;
};

// The value in format index (above 76: 0) into buffer, terminated; the
// length written, or minus the number of asterisks when the value did not fit
// (the buffer then holds them). A null buffer or size 0 gives 0.
int32_t FormatDisplayValue(uint32_t index, char* buffer, uint32_t size, double value);

// Negative day numbers count as day 0, and numbers beyond 2^31 - 1 as that.
void GetDate0(const double* days, tDate0* date);

// min(size, 16) - 1 asterisks and a terminator; returns minus their number.
int32_t SetOverflow(char* buffer, uint32_t size);

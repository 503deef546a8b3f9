/*
 * Turns a number into text in one of the numbered display formats. FormatDisplayValue picks a path
 * by index range: plain and hexadecimal numbers print directly, while the time formats read the
 * value as a count of days. Those are scaled to one unit, split by FormatDuration, or broken into
 * calendar fields by GetDate0 and put in order by DateFields. Text that does not fit the buffer
 * ends in SetOverflow, whose negative result sets it apart from a normal length.
 */
#include "orvel/qmstatic/DisplayFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The position of a format is its index, and FormatDisplayValue and DateFields choose the argument
// types and their order from that number alone. Moving an entry or changing a conversion without
// changing them hands snprintf arguments of the wrong type or meaning.
const char* const pszFmt[kDisplayFormatCount] = {
    "%G",
    // 1-9: fixed decimals
    "%0.0f", "%0.1f", "%0.2f", "%0.3f", "%0.4f", "%0.5f", "%0.6f", "%0.7f", "%0.8f",
    // 10-18: scientific
    "%0.0E", "%0.1E", "%0.2E", "%0.3E", "%0.4E", "%0.5E", "%0.6E", "%0.7E", "%0.8E",
    // 19-25: zero-padded whole numbers
    "%02.0f", "%03.0f", "%04.0f", "%05.0f", "%06.0f", "%07.0f", "%08.0f",
    // 26-34: hours, minutes, seconds
    "%0.0f", "%0.1f", "%0.2f", "%0.0f", "%0.1f", "%0.2f", "%0.0f", "%0.1f", "%0.2f",
    // 35-39: duration in hours
    "%2.2lu:%2.2u", "%2.2lu:%2.2u:%2.2u", "%2.2lu:%2.2u:%2.2u.%1u", "%2.2lu:%2.2u:%2.2u.%2.2u",
    "%2.2lu:%2.2u:%2.2u.%3.3u",
    // 40-43: duration in minutes
    "%2.2lu:%2.2u", "%2.2lu:%2.2u.%1u", "%2.2lu:%2.2u.%2.2u", "%2.2lu:%2.2u.%3.3u",
    // 44-45: clock time
    "%2.2u:%2.2u", "%2.2u:%2.2u:%2.2u",
    // 46-50: month first, two-digit year
    "%2.2u/%2.2u %2.2u:%2.2u", "%2.2u/%2.2u %2.2u:%2.2u:%2.2u", "%2.2u/%2.2u/%2.2u",
    "%2.2u/%2.2u/%2.2u %2.2u:%2.2u", "%2.2u/%2.2u/%2.2u %2.2u:%2.2u:%2.2u",
    // 51-55: day first, two-digit year
    "%2.2u/%2.2u %2.2u:%2.2u", "%2.2u/%2.2u %2.2u:%2.2u:%2.2u", "%2.2u/%2.2u/%2.2u",
    "%2.2u/%2.2u/%2.2u %2.2u:%2.2u", "%2.2u/%2.2u/%2.2u %2.2u:%2.2u:%2.2u",
    // 56-63: hexadecimal
    "0x%01X", "0x%02X", "0x%03X", "0x%04X", "0x%05X", "0x%06X", "0x%07X", "0x%08X",
    // 64-66: month first, four-digit year
    "%2.2u/%2.2u/%4.4u", "%2.2u/%2.2u/%4.4u %2.2u:%2.2u", "%2.2u/%2.2u/%4.4u %2.2u:%2.2u:%2.2u",
    // 67-69: day first, four-digit year
    "%2.2u/%2.2u/%4.4u", "%2.2u/%2.2u/%4.4u %2.2u:%2.2u", "%2.2u/%2.2u/%4.4u %2.2u:%2.2u:%2.2u",
    // 70-72: year first
    "%4.4u-%2.2u-%2.2u", "%4.4u-%2.2u-%2.2u %2.2u:%2.2u", "%4.4u-%2.2u-%2.2u %2.2u:%2.2u:%2.2u",
    // 73: clock time with tenths
    "%2.2u:%2.2u:%2.2u.%1u",
    // 74-76: with milliseconds
    "%4.4u-%2.2u-%2.2u %2.2u:%2.2u:%2.2u.%3.3u", "%2.2u/%2.2u/%4.4u %2.2u:%2.2u:%2.2u.%3.3u",
    "%2.2u/%2.2u/%4.4u %2.2u:%2.2u:%2.2u.%3.3u",
};

// Runs parallel to pszFmt, entry by entry. Upper-case H, M and S label elapsed time, lower-case
// letters clock time and dates.
const char* const pszFmtName[kDisplayFormatCount] = {
    "General",
    "0", "0.0", "0.00", "0.000", "0.0000", "0.00000", "0.000000", "0.0000000", "0.00000000",
    "0E0", "0.0E+0", "0.00E+0", "0.000E+0", "0.0000E+0", "0.00000E+0", "0.000000E+0", "0.0000000E+0",
    "0.00000000E+0",
    "00", "000", "0000", "00000", "000000", "0000000", "00000000",
    "H", "H.H", "H.HH", "M", "M.M", "M.MM", "S", "S.S", "S.SS",
    "HH:MM", "HH:MM:SS", "HH:MM:SS.S", "HH:MM:SS.SS", "HH:MM:SS.SSS",
    "MM:SS", "MM:SS.S", "MM:SS.SS", "MM:SS.SSS",
    "hh:mm", "hh:mm:ss",
    "mm/dd hh:mm", "mm/dd hh:mm:ss", "mm/dd/yy", "mm/dd/yy hh:mm", "mm/dd/yy hh:mm:ss",
    "dd/mm hh:mm", "dd/mm hh:mm:ss", "dd/mm/yy", "dd/mm/yy hh:mm", "dd/mm/yy hh:mm:ss",
    "0x0", "0x00", "0x000", "0x0000", "0x00000", "0x000000", "0x0000000", "0x00000000",
    "mm/dd/yyyy", "mm/dd/yyyy hh:mm", "mm/dd/yyyy hh:mm:ss",
    "dd/mm/yyyy", "dd/mm/yyyy hh:mm", "dd/mm/yyyy hh:mm:ss",
    "yyyy-mm-dd", "yyyy-mm-dd hh:mm", "yyyy-mm-dd hh:mm:ss",
    "hh:mm:ss.s",
    "yyyy-mm-dd hh:mm:ss.sss", "mm/dd/yyyy hh:mm:ss.sss", "dd/mm/yyyy hh:mm:ss.sss",
};

const char szOverflow[16] = "***************";

namespace {

// Month lengths of a year whose February has 28 days; GetDate0 takes its
// own copy, so that tasks formatting dates at once do not share February.
const uint16_t wMonths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

const uint32_t kMillisecondsPerDay = 86400000u;

// Truncation toward zero into 32 bits, the same on every host: values of
// 2^31 and more keep their top bit, beyond 32 bits they saturate.
uint32_t TruncateToU32(double d) {
  // NaN fails every comparison below and would reach the integer cast, which is undefined for it.
  if (std::isnan(d)) return 0;
  // 3000000000 becomes 852516352 after the subtraction and gets its top bit back from the OR; 1e10
  // is still too large after it and ends as 0xFFFFFFFF.
  if (d >= 2147483648.0) {
    d -= 2147483648.0;
    return (d >= 2147483648.0 ? 0x7FFFFFFFu : static_cast<uint32_t>(d)) | 0x80000000u;
  }
  // The bound lies one below the smallest int32_t because the cast truncates: -2147483648.5 still
  // becomes -2147483648. Negative values keep their two's complement bits, so -1 gives 0xFFFFFFFF.
  if (d <= -2147483649.0) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int32_t>(d));
}

// snprintf returns the length the whole text needs, even when it cut the text short. The length
// must stay below size to leave room for the NUL: 5 bytes hold 4 characters.
bool Fits(int written, uint32_t size) { return written >= 0 && static_cast<uint32_t>(written) < size; }

// Drops up to two leading zeros of a three-digit exponent: 1.5E+005 becomes
// 1.5E+5, 1.5E+012 becomes 1.5E+12.
int TrimExponent(char* text, int length) {
  char* e = std::strchr(text, 'E');
  if (e == nullptr) return length;
  char* digits = e + 1;
  if (*digits == '+' || *digits == '-') ++digits;
  // Exponents of two digits, as in 1.5E+05, and those without a leading zero, as in 1E+100, stay
  // as they are.
  if (std::strlen(digits) != 3 || digits[0] != '0') return length;
  int drop = digits[1] == '0' ? 2 : 1;
  std::memmove(digits, digits + drop, std::strlen(digits + drop) + 1);
  return length - drop;
}

// Fields of a date format, in the order of its arguments.
enum Field : uint8_t { kYear, kYear2, kMonth, kDay, kHour, kMinute, kSecond, kMilli, kTenth, kNone };

// Seven slots are enough for the longest formats, which run from the year to the milliseconds.
struct DateArgs {
  Field f[7];
};

// Each row must list its fields in the order of the conversions in pszFmt at the same index. The
// unused slots hold kNone, which FieldValue turns into 0.
DateArgs DateFields(uint32_t index) {
  switch (index) {
    case 44: return {{kHour, kMinute, kNone, kNone, kNone, kNone, kNone}};
    case 45: return {{kHour, kMinute, kSecond, kNone, kNone, kNone, kNone}};
    case 46: return {{kMonth, kDay, kHour, kMinute, kNone, kNone, kNone}};
    case 47: return {{kMonth, kDay, kHour, kMinute, kSecond, kNone, kNone}};
    case 48: return {{kMonth, kDay, kYear2, kNone, kNone, kNone, kNone}};
    case 49: return {{kMonth, kDay, kYear2, kHour, kMinute, kNone, kNone}};
    case 50: return {{kMonth, kDay, kYear2, kHour, kMinute, kSecond, kNone}};
    case 51: return {{kDay, kMonth, kHour, kMinute, kNone, kNone, kNone}};
    case 52: return {{kDay, kMonth, kHour, kMinute, kSecond, kNone, kNone}};
    case 53: return {{kDay, kMonth, kYear2, kNone, kNone, kNone, kNone}};
    case 54: return {{kDay, kMonth, kYear2, kHour, kMinute, kNone, kNone}};
    case 55: return {{kDay, kMonth, kYear2, kHour, kMinute, kSecond, kNone}};
    case 64: return {{kMonth, kDay, kYear, kNone, kNone, kNone, kNone}};
    case 65: return {{kMonth, kDay, kYear, kHour, kMinute, kNone, kNone}};
    case 66: return {{kMonth, kDay, kYear, kHour, kMinute, kSecond, kNone}};
    case 67: return {{kDay, kMonth, kYear, kNone, kNone, kNone, kNone}};
    case 68: return {{kDay, kMonth, kYear, kHour, kMinute, kNone, kNone}};
    case 69: return {{kDay, kMonth, kYear, kHour, kMinute, kSecond, kNone}};
    case 70: return {{kYear, kMonth, kDay, kNone, kNone, kNone, kNone}};
    case 71: return {{kYear, kMonth, kDay, kHour, kMinute, kNone, kNone}};
    case 72: return {{kYear, kMonth, kDay, kHour, kMinute, kSecond, kNone}};
    case 73: return {{kHour, kMinute, kSecond, kTenth, kNone, kNone, kNone}};
    case 74: return {{kYear, kMonth, kDay, kHour, kMinute, kSecond, kMilli}};
    case 75: return {{kMonth, kDay, kYear, kHour, kMinute, kSecond, kMilli}};
    default: return {{kDay, kMonth, kYear, kHour, kMinute, kSecond, kMilli}};  // 76
  }
}

// Shorter fields are cut, not rounded: 987 milliseconds give 9 tenths, and the year 2007 gives 7,
// which the format pads to 07.
unsigned FieldValue(const tDate0& d, Field f) {
  switch (f) {
    case kYear: return d.year;
    case kYear2: return d.year % 100u;
    case kMonth: return d.month;
    case kDay: return d.day;
    case kHour: return d.hour;
    case kMinute: return d.minute;
    case kSecond: return d.second;
    case kMilli: return d.millisecond;
    case kTenth: return d.millisecond / 100u;
    default: return 0;
  }
}

// Milliseconds of the day of a day number's fraction.
uint32_t DayMilliseconds(double days, double whole) {
  // The added 1e-8 day is 0.864 ms. It lifts a fraction that binary rounding left just under a
  // full millisecond, while an exact half day gives 43200000.864 and still truncates to 43200000.
  return TruncateToU32((days - whole + 1e-8) * kMillisecondsPerDay);
}

// The leading count takes in the whole days and so runs past 24 hours or 60 minutes: 1.5 days
// print as 36:00:00 with index 36 and as 2160:00 with index 40. A result of -1 makes the caller
// show an overflow.
int FormatDuration(uint32_t index, char* buffer, uint32_t size, double value) {
  // The formats carry no sign: a negative duration gets one in front.
  if (value < 0) {
    if (size < 2) return -1;
    buffer[0] = '-';
    // The sign takes one byte of the buffer and one character of the length. The negated value is
    // positive, so the call nests only once.
    const int n = FormatDuration(index, buffer + 1, size - 1, -value);
    return n < 0 ? n : n + 1;
  }
  const double whole = std::trunc(value);
  // The caller has already refused NaN and magnitudes of 2147483647 and more, so this cast stays
  // in range.
  const uint64_t days = static_cast<uint64_t>(whole);
  const uint32_t ms = DayMilliseconds(value, whole);
  const uint64_t hours = ms / 3600000u;
  const unsigned minutes = (ms / 60000u) % 60u;
  const unsigned seconds = (ms / 1000u) % 60u;
  const unsigned millis = ms % 1000u;
  // Cuts the milliseconds to the digits the format shows: 987 becomes 9 for one digit, 98 for two
  // and stays 987 for three.
  const unsigned fraction = index == 37 || index == 41 ? millis / 100u : (index == 38 || index == 42 ? millis / 10u : millis);
  const uint64_t total = index <= 39 ? days * 24u + hours : days * 1440u + hours * 60u + minutes;
  // The count is a 32-bit number on the controller: one that does not fit is
  // shown as an overflow, not wrapped.
  if (total > 0xFFFFFFFFu) return -1;
  const unsigned long count = static_cast<unsigned long>(total);
  const char* fmt = pszFmt[index];
  // Formats with fewer conversions, such as HH:MM, ignore the surplus arguments.
  if (index <= 39) return std::snprintf(buffer, size, fmt, count, minutes, seconds, fraction);
  return std::snprintf(buffer, size, fmt, count, seconds, fraction);
}

}  // namespace

// Returns minus the number of asterisks written: a buffer of 8 bytes gets 7 and the result is -7.
// With a size of 1 only the NUL fits and the result is 0, the same as for a null buffer.
int32_t SetOverflow(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const uint32_t n = (size < 16 ? size : 16) - 1;
  std::memcpy(buffer, szOverflow, n);
  buffer[n] = 0;
  return -static_cast<int32_t>(n);
}

// Day 1 is 1 January 1900, and the fraction of the number is the time of day. Each group of four
// years starts with a leap year, 1900 included, so day 60 comes out as 29 February 1900.
void GetDate0(const double* days, tDate0* date) {
  double value = *days;
  // Written as a negated test so that NaN becomes 0 as well as negative values.
  if (!(value >= 0.0)) value = 0.0;
  if (value > 2147483647.0) value = 2147483647.0;
  const double whole = std::trunc(value);
  const uint32_t d = static_cast<uint32_t>(whole);
  // Gives 1 for Sunday to 7 for Saturday: day 45292, 1 January 2024, leaves a remainder of 1 and
  // yields 2, a Monday.
  date->dayOfWeek = static_cast<uint16_t>((d + 6u) % 7u + 1u);

  const uint32_t ms = DayMilliseconds(value, whole);
  date->hour = static_cast<uint16_t>(ms / 3600000u);
  date->minute = static_cast<uint16_t>((ms / 60000u) % 60u);
  date->second = static_cast<uint16_t>((ms / 1000u) % 60u);
  date->millisecond = static_cast<uint16_t>(ms % 1000u);

  // Four years have 1461 days. Subtracting 1 first keeps the last day of a group in it: day 1461
  // gives q = 0 and r = 1461, 31 December 1903, and day 1462 gives q = 1 and r = 1, 1 January
  // 1904. Day 0 is handled apart because the unsigned subtraction would wrap.
  const uint32_t q = d == 0 ? 0 : (d - 1u) / 1461u;
  const uint32_t r = d - 1461u * q;
  uint32_t year;
  uint32_t dayOfYear;
  bool leap = false;
  // The limits are the running totals of the group's first three years: 366, 366 + 365 = 731 and
  // 731 + 365 = 1096.
  if (r <= 366) {
    year = 1900 + 4 * q;
    dayOfYear = r;
    leap = true;
  } else if (r <= 731) {
    year = 1901 + 4 * q;
    dayOfYear = r - 366;
  } else if (r <= 1096) {
    year = 1902 + 4 * q;
    dayOfYear = r - 731;
  } else {
    year = 1903 + 4 * q;
    dayOfYear = r - 1096;
  }
  uint16_t months[12];
  std::memcpy(months, wMonths, sizeof months);
  months[1] = leap ? 29 : 28;
  uint32_t month = 0;
  uint32_t day = dayOfYear;
  // Day 60 of a leap year leaves 29 after January and stays in February; in other years 29 exceeds
  // 28 and it becomes 1 March. The limit of 11 keeps the index inside the table.
  while (month < 11 && day > months[month]) {
    day -= months[month];
    ++month;
  }
  date->year = static_cast<uint16_t>(year);
  date->dayOfYear = static_cast<uint16_t>(dayOfYear);
  date->month = static_cast<uint16_t>(month + 1);
  // Day number 0, as in a value that holds only a time, leaves 0 here, with January 1900 as month
  // and year.
  date->day = static_cast<uint16_t>(day);
  date->daysInMonth = months[month];
  date->daysInYear = leap ? 366 : 365;
}

// Returns the length of the text, or the negative result of SetOverflow. An index outside the
// table falls back to the General format.
int32_t FormatDisplayValue(uint32_t index, char* buffer, uint32_t size, double value) {
  if (buffer == nullptr || size == 0) return 0;
  if (index >= kDisplayFormatCount) index = 0;
  int written;
  if (index <= 25 || (index >= 56 && index <= 63)) {
    const bool hex = index >= 56;
    if (hex) {
      // The width in the format is a minimum, so larger numbers keep all their digits: 300 with
      // index 56 prints 0x12C.
      written = std::snprintf(buffer, size, pszFmt[index], static_cast<unsigned>(TruncateToU32(value)));
      if (!Fits(written, size)) return SetOverflow(buffer, size);
      return written;
    }
    written = std::snprintf(buffer, size, pszFmt[index], value);
    if (!Fits(written, size)) {
      // A number too long for its format gets a second try as General. 123456789012 with two
      // decimals needs 15 characters, but in a buffer of 12 bytes it still fits as 1.23457E+11.
      // Setting index to 0 makes the exponent check below apply to the new text.
      index = 0;
      written = std::snprintf(buffer, size, pszFmt[0], value);
      if (!Fits(written, size)) return SetOverflow(buffer, size);
    }
    // %G chooses between plain and scientific notation by magnitude, so only the text itself shows
    // whether there is an exponent to trim.
    const bool scientific = (index >= 10 && index <= 18) || (index == 0 && std::strchr(buffer, 'E') != nullptr);
    if (scientific) written = TrimExponent(buffer, written);
    return written;
  }
  if (index <= 34) {
    // Hours, minutes and seconds per day, for three formats each: index 27 gives (27 - 26) / 3 =
    // 0, so 1.5 days print as 36.0.
    static const double kScale[3] = {24.0, 1440.0, 86400.0};
    written = std::snprintf(buffer, size, pszFmt[index], value * kScale[(index - 26) / 3]);
  } else if (index <= 43) {
    if (std::fabs(value) >= 2147483647.0 || std::isnan(value)) return SetOverflow(buffer, size);
    written = FormatDuration(index, buffer, size, value);
  } else {
    tDate0 date;
    GetDate0(&value, &date);
    const DateArgs args = DateFields(index);
    unsigned a[7];
    // All seven arguments are always passed; snprintf ignores those the format does not use.
    for (int i = 0; i < 7; ++i) a[i] = FieldValue(date, args.f[i]);
    written = std::snprintf(buffer, size, pszFmt[index], a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
  }
  // Also catches the -1 from FormatDuration. The time formats have no second try as General.
  if (!Fits(written, size)) return SetOverflow(buffer, size);
  return written;
}

// An absolute time as wide text through the runtime's strftime: a date part
// and a time part, in UTC or local time, with up to three digits of the
// second's fraction after the seconds.
#pragma once

#include <time.h>

#include "qo/vok/AbsTime.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

// Decimal separators of the fraction; any other selector takes the
// runtime locale's decimal point.
const i32 kFractionSeparatorPoint = 1;  // "."
const i32 kFractionSeparatorComma = 2;  // ","

// Renders time into result and returns result.
//   dateFormat, timeFormat: strftime formats; null takes "%x" / "%X".
//   fractionDigits: 0 to 3 (more: InvalidArgument); 0 rounds to the nearest
//     second, otherwise the fraction goes after every %S of the time format.
//   zone: 0 renders UTC, any other value local time.
//   timeFirst: the time part before the date part.
//   suffix: null or text put after the time part (ignored when the time
//     format is empty); it is written as it stands.
// AbsTime::min and a text that does not fit 512 bytes give the empty text.
WString& AbsTimeToString(WString& result, const AbsTime& time, const WChar* dateFormat,
                         const WChar* timeFormat, u32 fractionDigits, i32 zone, bool timeFirst,
                         const WChar* suffix, i32 separatorSelector);

// "%x" and "%X"; taking either switches the process to the native locale
// (setlocale of all categories to "").
WString DefaultDateFormat();
WString DefaultTimeFormat();

// Puts the fraction of time's second, rounded to digits (1 to 3), after each
// %S and %#S conversion of format. When the fraction rounds up to a whole
// second, time moves on by one second and the fraction reads zero.
void AppendFraction(WString& format, AbsTime& time, u32 digits, i32 separatorSelector);

// time broken down into calendar fields from its 32-bit count of seconds
// since 1970: rounded to the nearest second (halves to even) when
// nearestSecond is set, else the whole second at or before time. UTC sets
// tm_isdst to -1.
struct tm BreakDownUtc(const AbsTime& time, bool nearestSecond);
struct tm BreakDownLocal(const AbsTime& time, bool nearestSecond);

// gmtime_r / localtime_r; OutOfRange when the runtime cannot break the
// seconds down.
void GmTime(time_t seconds, struct tm& out);
void LocalTime(time_t seconds, struct tm& out);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

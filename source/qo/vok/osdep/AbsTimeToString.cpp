/*
 * Builds one strftime format from a date part and a time part, then fills it in from an absolute
 * time. AbsTimeToString takes the parts, adds the suffix, and lets AppendFraction write the
 * fraction's digits into the time part as literal text, since strftime has no conversion for them.
 * AppendFraction may move the time on by a second, so it must run before BreakDownUtc or
 * BreakDownLocal produces the calendar fields. Taking a default format changes the locale of the
 * whole process, which also affects the decimal point read later.
 */
#include "qo/vok/osdep/AbsTimeToString.h"

#include <clocale>
#include <cstdio>
#include <cstring>

#include "qo/vok/Exception.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char* const kFile = "qo/vok/osdep/AbsTimeToString";
const u32 kLineNoLocalTime = 104;
const u32 kLineNoUtcTime = 143;
const u32 kLineTooManyDigits = 596;  // more than three fraction digits

// Seconds from 1904-01-01 to 1970-01-01.
const AbsTime k_1970_TO_1904_BIAS(0u, 2082844800u, 0u, 0u);

const u32 kTextBufferSize = 512;

// Text that strftime must copy as it stands.
void AppendEscaped(WString& to, const WString& text) {
  // Doubling each percent sign makes strftime print it once: "50%" goes in as "50%%" and comes out
  // as "50%".
  for (u32 i = 0; i < text.length(); ++i) {
    if (text[i] == u'%') to.append(1, u'%');
    to.append(1, text[i]);
  }
}

WString DecimalSeparator(i32 selector) {
  if (selector == kFractionSeparatorPoint) return WString(u".");
  if (selector == kFractionSeparatorComma) return WString(u",");
  const struct lconv* conv = std::localeconv();
  return WString(conv != nullptr && conv->decimal_point != nullptr ? conv->decimal_point : ".");
}

// The whole seconds since 1970 as the 32-bit count the controller's runtime
// takes: both hosts print the same text whatever the width of their time_t.
time_t SecondsSince1970(const AbsTime& time, bool nearestSecond) {
  // The subtraction moves the epoch from 1904 to 1970; the type is signed because times before
  // 1970 come out negative.
  nQOZK100::tFixedPoint128<64u, true> seconds = time - k_1970_TO_1904_BIAS;
  int32_t status = 0;
  // Floor, not truncation: the fraction printed beside these seconds counts
  // from the second below, also before 1970.
  nQOZK100::RoundToInteger(
      nearestSecond ? nQOZK100::kRoundToNearestEven : nQOZK100::kRoundTowardMinusInfinity,
      nQOZK100::tFixedPoint128<64u, true>(INT32_MAX), nQOZK100::tFixedPoint128<64u, true>(INT32_MIN),
      seconds, status);
  // The cast back to signed restores negative counts: 0xFFFFFFFF becomes -1, one second before
  // 1970.
  return static_cast<time_t>(static_cast<int32_t>(seconds.toU32()));
}

}  // namespace

WString DefaultDateFormat() {
  // %x follows the locale in force when strftime runs, so the locale is switched before the format
  // is handed out.
  std::setlocale(LC_ALL, "");
  return WString(u"%x");
}

WString DefaultTimeFormat() {
  std::setlocale(LC_ALL, "");
  return WString(u"%X");
}

void GmTime(time_t seconds, struct tm& out) {
  if (gmtime_r(&seconds, &out) == nullptr)
    exception::Throw<exception::OutOfRange>(kFile, kLineNoUtcTime);
}

void LocalTime(time_t seconds, struct tm& out) {
  if (localtime_r(&seconds, &out) == nullptr)
    exception::Throw<exception::OutOfRange>(kFile, kLineNoLocalTime);
}

struct tm BreakDownUtc(const AbsTime& time, bool nearestSecond) {
  struct tm out;
  std::memset(&out, 0, sizeof out);
  GmTime(SecondsSince1970(time, nearestSecond), out);
  // Negative is the C library's mark for daylight saving not known; it replaces the 0 that
  // gmtime_r stores.
  out.tm_isdst = -1;
  return out;
}

struct tm BreakDownLocal(const AbsTime& time, bool nearestSecond) {
  struct tm out;
  std::memset(&out, 0, sizeof out);
  LocalTime(SecondsSince1970(time, nearestSecond), out);
  return out;
}

void AppendFraction(WString& format, AbsTime& time, u32 digits, i32 separatorSelector) {
  const double f = time.fractionOfSecond();
  double scale = 1.0;
  for (u32 i = 0; i < digits; ++i) scale *= 10.0;
  // Adding a half and cutting off in the cast below rounds halves up: 0.25 s with one digit gives
  // 2.5 + 0.5 = 3, printed as "3".
  double n = f * scale + 0.5;
  // With three digits, 0.9996 s gives 999.6 + 0.5 = 1000.1, which would need a fourth digit. The
  // second is carried into time instead and the fraction reads "000".
  if (n >= scale) {
    time += AbsTime(1);
    n = 0.0;
  }
  char number[16];
  // Zero padding keeps the place value: 0.05 s with three digits gives 50 and must read "050".
  std::snprintf(number, sizeof number, "%0*d", static_cast<int>(digits), static_cast<int>(n));
  WString fraction;
  AppendEscaped(fraction, DecimalSeparator(separatorSelector));
  fraction.append(WString(number));

  // Walks the conversions, so that a literal "%%S" is left alone.
  WString out;
  const u32 length = format.length();
  for (u32 i = 0; i < length; ++i) {
    out.append(1, format[i]);
    if (format[i] != u'%' || i + 1 >= length) continue;
    u32 end = i + 1;
    // The # flag sits between the percent sign and its letter, so the letter is one further on.
    if (format[end] == u'#' && end + 1 < length) ++end;
    out.append(format, i + 1, end - i);
    if (format[end] == u'S') out.append(fraction);
    // Skipping the whole conversion keeps the second % of "%%" from being taken as the start of
    // another one.
    i = end;
  }
  format.swap(out);
}

WString& AbsTimeToString(WString& result, const AbsTime& time, const WChar* dateFormat,
                         const WChar* timeFormat, u32 fractionDigits, i32 zone, bool timeFirst,
                         const WChar* suffix, i32 separatorSelector) {
  if (fractionDigits > 3) exception::Throw<exception::InvalidArgument>(kFile, kLineTooManyDigits);
  // The formats and the suffix are read after this, so they must not point into result's own text.
  result = WString();
  if (time == AbsTime::min) return result;

  const WString datePart = dateFormat != nullptr ? WString(dateFormat) : DefaultDateFormat();
  WString timePart = timeFormat != nullptr ? WString(timeFormat) : DefaultTimeFormat();
  // The suffix joins before the fraction is inserted, but its doubled percent signs keep a suffix
  // such as "%S" from receiving one.
  if (suffix != nullptr && suffix[0] != 0 && !timePart.empty()) {
    timePart.append(1, u' ');
    AppendEscaped(timePart, WString(suffix));
  }

  AbsTime when(time);
  if (fractionDigits > 0 && !timePart.empty())
    AppendFraction(timePart, when, fractionDigits, separatorSelector);

  const WString& first = timeFirst ? timePart : datePart;
  const WString& second = timeFirst ? datePart : timePart;
  WString format(first);
  if (!first.empty() && !second.empty()) format.append(1, u' ');
  format.append(second);

  // With a fraction the seconds must be floored: 10.7 s with one digit prints 10.7, where rounding
  // would give 11.7. Without one, 10.7 s prints as 11.
  const bool nearestSecond = fractionDigits == 0;
  const struct tm fields = zone == 0 ? BreakDownUtc(when, nearestSecond)
                                     : BreakDownLocal(when, nearestSecond);

  char text[kTextBufferSize];
  const NString narrow(format);
  // 0 is also what an overflow gives, when the buffer's contents are
  // undefined: never read them then.
  const size_t n = strftime(text, sizeof text, narrow.c_str(), &fields);
  // Nothing is needed for 0, as result was emptied at the start.
  if (n > 0) result = WString(text, static_cast<u32>(n));
  return result;
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

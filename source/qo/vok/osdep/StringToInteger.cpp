/*
 * Converts text to an integer in two stages. The first reads sign, prefix and digits into a 64-bit
 * magnitude, bounded by the unsigned range of the target's width. The second applies the sign and,
 * for signed targets, the narrower signed range. Character classes come from a copy of the default
 * system locale, and each failure throws UnableToConvert with its own line constant. The explicit
 * instantiations at the end supply the template to other translation units.
 */
#include "qo/vok/osdep/StringToInteger.h"

#include <limits>
#include <locale>
#include <type_traits>

#include "qo/vok/Exception.h"
#include "qo/vok/osdep/DefaultSystemLocale.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char* const kFile = "qo/vok/osdep/StringToInteger";
const u32 kLineBadBase = 88;
const u32 kLineProductTooLarge = 110;
const u32 kLineSumTooLarge = 113;
const u32 kLineTrailingText = 120;
const u32 kLineNoDigits = 127;
const u32 kLineOutOfRange = 154;  // beyond the signed target's range

// Units as unsigned values: a byte with its high bit set is not negative.
inline u32 Unit(char c) { return static_cast<unsigned char>(c); }
inline u32 Unit(WChar c) { return c; }

// Character classes of the locale. There is no ctype facet for 16-bit units,
// so those are classified widened to the host's wide character.
template <class CharT>
class Classes;

template <>
class Classes<char> {
 public:
  explicit Classes(const std::locale& loc) : ct_(std::use_facet<std::ctype<char>>(loc)) {}
  bool isSpace(u32 u) const { return ct_.is(std::ctype_base::space, static_cast<char>(u)); }
  bool isAlnum(u32 u) const { return ct_.is(std::ctype_base::alnum, static_cast<char>(u)); }
  u32 upper(u32 u) const { return static_cast<unsigned char>(ct_.toupper(static_cast<char>(u))); }

 private:
  const std::ctype<char>& ct_;
};

template <>
class Classes<WChar> {
 public:
  explicit Classes(const std::locale& loc) : ct_(std::use_facet<std::ctype<wchar_t>>(loc)) {}
  bool isSpace(u32 u) const { return ct_.is(std::ctype_base::space, static_cast<wchar_t>(u)); }
  bool isAlnum(u32 u) const { return ct_.is(std::ctype_base::alnum, static_cast<wchar_t>(u)); }
  u32 upper(u32 u) const { return static_cast<u32>(ct_.toupper(static_cast<wchar_t>(u))); }

 private:
  const std::ctype<wchar_t>& ct_;
};

struct Parsed {
  u64 magnitude;
  bool negative;
};

// The digits and the sign; max is the unsigned range of the target width.
template <class CharT>
Parsed ParseDigits(const CharT* text, u32 length, u32 base, bool strict, u64 max) {
  if (base < 2 || base > 36) exception::Throw<exception::UnableToConvert>(kFile, kLineBadBase);
  std::locale loc;
  CopyDefaultSystemLocale(loc);
  // The classes object holds only a reference to a facet, so loc has to outlive it; both last
  // until the parse returns.
  const Classes<CharT> classes(loc);

  const CharT* p = text;
  // A null text becomes an empty range whatever length says, so no arithmetic is done on a null
  // pointer.
  const CharT* const end = text == nullptr ? text : text + length;
  if (!strict)
    while (p != end && classes.isSpace(Unit(*p))) ++p;
  Parsed result = {0, false};
  if (p != end && Unit(*p) == '-') {
    result.negative = true;
    ++p;
  } else if (p != end && Unit(*p) == '+') {
    ++p;
  }
  // The prefix is skipped only when something follows it. A bare "0x" is read as the digit 0
  // followed by a stray 'x': 0 when lenient, an exception when strict.
  if (base == 16 && end - p > 2 && Unit(p[0]) == '0' && (Unit(p[1]) == 'x' || Unit(p[1]) == 'X'))
    p += 2;
  // Reached by empty text and also by a lone sign, such as "-".
  if (p == end) {
    if (strict) exception::Throw<exception::UnableToConvert>(kFile, kLineNoDigits);
    return result;
  }
  u64 value = 0;
  for (; p != end; ++p) {
    const u32 u = Unit(*p);
    if (!classes.isAlnum(u)) break;
    // Unsigned: an upper-case form below 'A' wraps to a value no base takes.
    const u32 digit = (u >= '0' && u <= '9') ? u - '0' : classes.upper(u) - 55u;
    if (digit >= base) break;
    // Both checks come before the arithmetic they guard, so value cannot wrap. With max 255 and
    // base 10 the quotient is 25: "260" stops here at 26, while "256" passes with 25, becomes 250,
    // and fails the next check because 250 > 255 - 6.
    if (value > max / base)
      exception::Throw<exception::UnableToConvert>(kFile, kLineProductTooLarge);
    value *= base;
    if (value > max - digit) exception::Throw<exception::UnableToConvert>(kFile, kLineSumTooLarge);
    value += digit;
  }
  if (p != end && strict) exception::Throw<exception::UnableToConvert>(kFile, kLineTrailingText);
  result.magnitude = value;
  return result;
}

}  // namespace

template <class T, class CharT>
T StringToInteger(const CharT* text, u32 length, u32 base, bool strict) {
  static_assert(std::is_integral<T>::value && sizeof(T) <= 8, "an integer of up to 64 bits");
  typedef typename std::make_unsigned<T>::type U;
  const Parsed r = ParseDigits(text, length, base, strict, std::numeric_limits<U>::max());
  // In other bases the sign is accepted and then dropped: "-5" in base 16 gives 5.
  const bool negate = r.negative && base == 10;
  if constexpr (std::is_unsigned<T>::value) {
    const U magnitude = static_cast<U>(r.magnitude);
    // Subtraction from zero wraps within the width, so "-1" as uint8_t gives 255.
    return negate ? static_cast<T>(static_cast<U>(U(0) - magnitude)) : static_cast<T>(magnitude);
  } else {
    const u64 limit = static_cast<u64>(std::numeric_limits<T>::max());
    if (negate) {
      // The negative side reaches one further than the positive. For int8_t the limit is 127:
      // magnitude 128 is returned as the minimum below, because 128 cannot be held as int8_t and
      // then negated, and 129 throws.
      if (r.magnitude > limit + 1)
        exception::Throw<exception::UnableToConvert>(kFile, kLineOutOfRange);
      if (r.magnitude == limit + 1) return std::numeric_limits<T>::min();
      return static_cast<T>(-static_cast<T>(r.magnitude));
    }
    // The parse allowed the full unsigned range, so "FF" in base 16 arrives here as 255 and is
    // refused for int8_t.
    if (r.magnitude > limit) exception::Throw<exception::UnableToConvert>(kFile, kLineOutOfRange);
    return static_cast<T>(r.magnitude);
  }
}

#define QO_STRING_TO_INTEGER(T)                                                   \
  template T StringToInteger<T, char>(const char*, u32, u32, bool);              \
  template T StringToInteger<T, WChar>(const WChar*, u32, u32, bool);
QO_STRING_TO_INTEGER(int8_t)
QO_STRING_TO_INTEGER(uint8_t)
QO_STRING_TO_INTEGER(int16_t)
QO_STRING_TO_INTEGER(uint16_t)
QO_STRING_TO_INTEGER(int32_t)
QO_STRING_TO_INTEGER(uint32_t)
QO_STRING_TO_INTEGER(int64_t)
QO_STRING_TO_INTEGER(uint64_t)
#undef QO_STRING_TO_INTEGER

}  // namespace osdep
}  // namespace vok
}  // namespace qo

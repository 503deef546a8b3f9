/*
 * Turns integers into text in a chosen base. The public overloads go through IntegerToStringT,
 * which widens the value to an unsigned 32-bit or 64-bit number and hands it to Digits. That
 * helper fills a local buffer from its end and assigns the result last, so a failed conversion
 * leaves the caller's string as it was. ConvertDigitToCharacter checks the base for each digit, so
 * a bad base surfaces with the first digit.
 */
#include "qo/vok/osdep/IntegerToString.h"

#include "qo/vok/Exception.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char* const kFile = "qo/vok/osdep/IntegerToString";
const u32 kLineNoDigit = 33;  // a base outside 2 to 36, or a digit outside the base
const u32 kLineBaseZero = 53;
const u32 kLineNoRoom = 64;

const WChar characterTable[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Digits are produced from unsigned values only, so no remainder can be
// negative and index before the table.
template <class U>
WString& Digits(WString& result, U value, u32 base, u32 capacity) {
  // Zero must be caught before the remainder below divides by it. Other bad bases reach
  // ConvertDigitToCharacter: base 1 gives digit 0 and is refused there.
  if (base == 0) exception::Throw<exception::UnableToConvert>(kFile, kLineBaseZero);
  WChar buffer[64 + 1] = {};
  WChar* const first = buffer;
  WChar* p = buffer + capacity;
  // The body runs at least once, so 0 gives "0". For 255 in base 16 it writes F, then F before it,
  // and stops with value 0.
  do {
    const U digit = value % base;
    value /= base;
    // The check precedes the write, so p never moves before the buffer. An int8_t of -1 is widened
    // to 4294967295: base 16 just fits the 8 places as FFFFFFFF, base 10 needs ten and throws.
    if (p == first) exception::Throw<exception::UnableToConvert>(kFile, kLineNoRoom);
    *--p = ConvertDigitToCharacter(static_cast<u32>(digit), base);
  } while (value != 0);
  result.assign(p, static_cast<u32>(buffer + capacity - p));
  return result;
}

}  // namespace

// The base limit keeps the index within the table's 36 characters, and digit < base does the rest.
WChar ConvertDigitToCharacter(u32 digit, u32 base) {
  if (base < 2 || base > 36 || digit >= base)
    exception::Throw<exception::UnableToConvert>(kFile, kLineNoDigit);
  return characterTable[digit];
}

template <class T>
WString& IntegerToStringT(WString& result, T value, u32 base) {
  static_assert(std::is_integral<T>::value && sizeof(T) <= 8, "an integer of up to 64 bits");
  const u32 capacity = sizeof(T) * 8;
  if constexpr (sizeof(T) <= 4) {
    return Digits<u32>(result, static_cast<u32>(value), base, capacity);
  } else {
    if constexpr (std::is_signed<T>::value) {
      // Signed division would give a negative first remainder: there is no
      // digit for it.
      if (value < 0) {
        // Base 0 is tested here too, so that it is reported alike for negative and other values.
        if (base == 0) exception::Throw<exception::UnableToConvert>(kFile, kLineBaseZero);
        exception::Throw<exception::UnableToConvert>(kFile, kLineNoDigit);
      }
    }
    return Digits<u64>(result, static_cast<u64>(value), base, capacity);
  }
}

// The template's body stands only in this file, so other files can link just the widths
// instantiated here.
template WString& IntegerToStringT<int8_t>(WString&, int8_t, u32);
template WString& IntegerToStringT<uint8_t>(WString&, uint8_t, u32);
template WString& IntegerToStringT<int16_t>(WString&, int16_t, u32);
template WString& IntegerToStringT<uint16_t>(WString&, uint16_t, u32);
template WString& IntegerToStringT<int32_t>(WString&, int32_t, u32);
template WString& IntegerToStringT<uint32_t>(WString&, uint32_t, u32);
template WString& IntegerToStringT<int64_t>(WString&, int64_t, u32);
template WString& IntegerToStringT<uint64_t>(WString&, uint64_t, u32);

WString& IntegerToString(WString& result, i32 value, u32 base) {
  return IntegerToStringT<i32>(result, value, base);
}

WString& IntegerToString(WString& result, u64 value, u32 base) {
  return IntegerToStringT<u64>(result, value, base);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Checks the digits that IntegerToString writes for different bases and integer widths, and which
 * inputs it refuses. Most width tests call the template through Text, while the public entries are
 * tested with i32 and u64. Failures are told apart by the source position in the exception, since
 * they all have the same type.
 */
#include "qo/vok/osdep/IntegerToString.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using exception::UnableToConvert;
const char* const kFile = "qo/vok/osdep/IntegerToString";

// Cutting each character to a char loses nothing here, because the digits are plain 0-9 and A-Z.
std::string Narrow(const WString& s) { return std::string(s.begin(), s.end()); }

// Names the type explicitly, so overload resolution cannot change the width being tested.
template <class T>
std::string Text(T value, u32 base) {
  WString result;
  IntegerToStringT<T>(result, value, base);
  return Narrow(result);
}

// A negative i32 is written as its unsigned 32-bit value without a sign, so the smallest one gives
// 2147483648. It is spelled -2147483647 - 1 because 2147483648 does not fit in an int.
TEST(IntegerToString, PublicEntries) {
  struct Case {
    i32 value;
    u32 base;
    const char* text;
  } const cases[] = {
      {0, 10, "0"},     {255, 16, "FF"},      {35, 36, "Z"},       {36, 36, "10"},
      {-1, 16, "FFFFFFFF"}, {1234567890, 10, "1234567890"}, {5, 2, "101"},
      {-2147483647 - 1, 10, "2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Old text that must be replaced, not extended.
    WString result(u"stale");
    EXPECT_EQ(&IntegerToString(result, c.value, c.base), &result);
    EXPECT_EQ(Narrow(result), c.text);
  }
  WString result;
  IntegerToString(result, u64(0xFFFFFFFFFFFFFFFFull), 16);
  EXPECT_EQ(Narrow(result), "FFFFFFFFFFFFFFFF");
  IntegerToString(result, u64(18446744073709551615ull), 10);
  EXPECT_EQ(Narrow(result), "18446744073709551615");
}

TEST(IntegerToString, WidthsAndSignedness) {
  EXPECT_EQ(Text<u32>(0xFFFFFFFFu, 2), std::string(32, '1'));
  EXPECT_EQ(Text<u64>(~0ull, 2), std::string(64, '1'));
  EXPECT_EQ(Text<i64>(9223372036854775807ll, 10), "9223372036854775807");
  EXPECT_EQ(Text<u8>(200, 10), "200");
  EXPECT_EQ(Text<u16>(0xBEEF, 16), "BEEF");
  // Up to 32 bits a negative value is its two's complement as 32 bits.
  EXPECT_EQ(Text<int8_t>(-1, 16), "FFFFFFFF");
  // 2^32 - 2 = 4294967294: the value is widened to 32 bits before it is converted.
  EXPECT_EQ(Text<int16_t>(-2, 10), "4294967294");
}

TEST(IntegerToString, Failures) {
  WString result;
  // Base 0 is caught by a check of its own, before it could be used as a divisor. Bases 1 and 37
  // are refused where a digit is converted.
  EXPECT_THROW_AT(UnableToConvert, IntegerToString(result, 7, 0), kFile, 53);
  EXPECT_THROW_AT(UnableToConvert, IntegerToString(result, 7, 1), kFile, 33);
  EXPECT_THROW_AT(UnableToConvert, IntegerToString(result, 7, 37), kFile, 33);
  EXPECT_THROW_AT(UnableToConvert, IntegerToString(result, u64(7), 0), kFile, 53);
  // A negative 64-bit value has no digits in any base.
  EXPECT_THROW_AT(UnableToConvert, Text<i64>(-1, 10), kFile, 33);
  // The last digit of -10 is 0 and valid by itself, so the failure has to come from the digit
  // after it.
  EXPECT_THROW_AT(UnableToConvert, Text<i64>(-10, 10), kFile, 33);
  EXPECT_THROW_AT(UnableToConvert, Text<i64>(-9223372036854775807ll - 1, 16), kFile, 33);
  EXPECT_THROW_AT(UnableToConvert, Text<i64>(-1, 0), kFile, 53);
  // More digits than the width has bits.
  EXPECT_THROW_AT(UnableToConvert, Text<int8_t>(-1, 2), kFile, 64);
  // Eight digits just fit the eight bits of a u8, while -1 as int8_t widens to 32 ones and runs
  // out of room.
  EXPECT_EQ(Text<u8>(255, 2), "11111111");
}

TEST(IntegerToString, DigitCharacters) {
  EXPECT_EQ(ConvertDigitToCharacter(0, 2), u'0');
  EXPECT_EQ(ConvertDigitToCharacter(10, 16), u'A');
  EXPECT_EQ(ConvertDigitToCharacter(35, 36), u'Z');
  // A digit must be smaller than its base, so 15 is the last one for base 16. The base is checked
  // too: 3 is refused with base 37.
  EXPECT_THROW_AT(UnableToConvert, ConvertDigitToCharacter(16, 16), kFile, 33);
  EXPECT_THROW_AT(UnableToConvert, ConvertDigitToCharacter(0xFFFFFFFFu, 36), kFile, 33);
  EXPECT_THROW_AT(UnableToConvert, ConvertDigitToCharacter(3, 37), kFile, 33);
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

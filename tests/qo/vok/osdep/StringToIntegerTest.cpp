/*
 * Checks StringToInteger on wide and narrow text, both in the lenient mode, which stops at the
 * first character that is not a digit, and in the strict mode, which throws there. Helpers take
 * the length from a terminated string, while tests of unusual units, explicit lengths or a null
 * pointer call the template directly. Each refused input is tied to the line expected to throw, so
 * a case shows which check caught it and not just that one did.
 */
#include "qo/vok/osdep/StringToInteger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using exception::UnableToConvert;
const char* const kFile = "qo/vok/osdep/StringToInteger";

std::u16string Wide(const char* s) {
  std::u16string w;
  // Going through unsigned char keeps a byte such as 0xC1 at 0x00C1. Where char is signed, a
  // direct conversion would give 0xFFC1.
  for (const char* p = s; *p; ++p) w.push_back(static_cast<unsigned char>(*p));
  return w;
}

u32 Wide32(const char* text, u32 base) {
  const std::u16string w = Wide(text);
  return StringToInteger<u32>(w.data(), static_cast<u32>(w.size()), base, false);
}

template <class T>
T Narrow(const char* text, u32 base, bool strict) {
  return StringToInteger<T>(text, static_cast<u32>(std::strlen(text)), base, strict);
}

TEST(StringToInteger, WideUnsignedLenient) {
  // In base 10 a minus wraps, so "-7" gives 4294967296 - 7 = 4294967289, but in base 16 the sign
  // is dropped and "-0x1F" gives 31. "778" in base 8 stops at the 8 and gives 7 * 8 + 7 = 63, and
  // "zz" gives 35 * 36 + 35 = 1295.
  struct Case {
    const char* text;
    u32 base;
    u32 value;
  } const cases[] = {
      {" 42", 10, 42},      {"\t\n 42", 10, 42}, {"42abc", 10, 42},  {"", 10, 0},
      {"-7", 10, 4294967289u}, {"+7", 10, 7},  {"0x1F", 16, 31},     {"0X1f", 16, 31},
      {"1f", 16, 31},       {"-0x1F", 16, 31}, {"zz", 36, 1295},     {"Zz", 36, 1295},
      {"4294967295", 10, 4294967295u}, {"0x", 16, 0}, {"-", 10, 0},  {"12 3", 10, 12},
      {"777", 8, 511},      {"778", 8, 63},     {"101", 2, 5},        {"0", 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Wide32(c.text, c.base), c.value);
  }
}

TEST(StringToInteger, NarrowOctetStrict) {
  EXPECT_EQ(Narrow<u8>("255", 10, true), 255);
  EXPECT_EQ(Narrow<u8>("0", 10, true), 0);
  EXPECT_EQ(Narrow<u8>("007", 10, true), 7);
  // Two different overflows: for "256" the step 25 * 10 = 250 still fits and adding 6 does not,
  // while for "2550" the value is already 255 and multiplying it by 10 does not fit.
  EXPECT_THROW_AT(UnableToConvert, Narrow<u8>("256", 10, true), kFile, 113);
  EXPECT_THROW_AT(UnableToConvert, Narrow<u8>("2550", 10, true), kFile, 110);
  EXPECT_THROW_AT(UnableToConvert, Narrow<u8>(" 1", 10, true), kFile, 120);
  // An empty text and a lone sign are refused at the same place, as neither contains a digit.
  EXPECT_THROW_AT(UnableToConvert, Narrow<u8>("", 10, true), kFile, 127);
  EXPECT_THROW_AT(UnableToConvert, Narrow<u8>("+", 10, true), kFile, 127);
  EXPECT_THROW_AT(UnableToConvert, Narrow<u8>("12a", 10, true), kFile, 120);
  EXPECT_THROW_AT(UnableToConvert, Narrow<u8>("1.", 10, true), kFile, 120);
}

TEST(StringToInteger, SignedRange) {
  EXPECT_EQ(Narrow<int8_t>("-128", 10, true), -128);
  EXPECT_EQ(Narrow<int8_t>("127", 10, true), 127);
  EXPECT_EQ(Narrow<int8_t>("-0", 10, true), 0);
  // 200 and 129 fit in eight unsigned bits, so they pass the overflow checks and are refused later
  // for leaving the signed range of -128 to 127.
  EXPECT_THROW_AT(UnableToConvert, Narrow<int8_t>("200", 10, true), kFile, 154);
  EXPECT_THROW_AT(UnableToConvert, Narrow<int8_t>("-129", 10, true), kFile, 154);
  // Outside base 10 the sign is read and dropped, so FF is 255 for 8 bits.
  EXPECT_THROW_AT(UnableToConvert, Narrow<int8_t>("-FF", 16, true), kFile, 154);
  EXPECT_EQ(Narrow<int8_t>("-7F", 16, true), 127);
  // Written as a subtraction because 9223372036854775808 does not fit in a long long literal.
  EXPECT_EQ(Narrow<i64>("-9223372036854775808", 10, true), -9223372036854775807ll - 1);
  EXPECT_EQ(Narrow<i64>("9223372036854775807", 10, true), 9223372036854775807ll);
  EXPECT_THROW_AT(UnableToConvert, Narrow<i64>("9223372036854775808", 10, true), kFile, 154);
  EXPECT_EQ(Narrow<u64>("18446744073709551615", 10, true), ~0ull);
  EXPECT_THROW_AT(UnableToConvert, Narrow<u64>("18446744073709551616", 10, true), kFile, 113);
  EXPECT_THROW_AT(UnableToConvert, Narrow<u64>("184467440737095516150", 10, true), kFile, 110);
  // For an unsigned type the minus wraps within its width: 65536 - 1 = 65535.
  EXPECT_EQ(Narrow<u16>("-1", 10, false), 65535);
  EXPECT_EQ(Narrow<int16_t>("-32768", 10, false), -32768);
  EXPECT_EQ(Narrow<i32>("-2147483648", 10, false), -2147483647 - 1);
}

TEST(StringToInteger, BadBase) {
  // These lie just outside the usable bases: 2 is the smallest, and 36 uses up the ten digits and
  // 26 letters.
  for (u32 base : {0u, 1u, 37u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(base);
    EXPECT_THROW_AT(UnableToConvert, Narrow<u32>("1", base, false), kFile, 88);
    EXPECT_THROW_AT(UnableToConvert, Wide32("1", base), kFile, 88);
  }
}

TEST(StringToInteger, HighBytesAndUnitsAreNotDigits) {
  // Bytes and units above 0x7F stop the digits whatever the sign of char.
  const char narrow[] = {'1', static_cast<char>(0xC1), '2', 0};
  EXPECT_EQ(Narrow<u32>(narrow, 36, false), 1u);
  EXPECT_THROW_AT(UnableToConvert, Narrow<u32>(narrow, 36, true), kFile, 120);
  const char high[] = {static_cast<char>(0xFF), 0};
  EXPECT_EQ(Narrow<u32>(high, 36, false), 0u);
  // 0xFF21 is the fullwidth letter A, which must not count as a digit even in base 36, so only the
  // 7 is read.
  const WChar wide[] = {u'7', 0xFF21, u'1', 0xD800, 0};
  EXPECT_EQ(StringToInteger<u32>(wide, 4, 36, false), 7u);
  const WChar surrogate[] = {0xDC00, u'1'};
  EXPECT_THROW_AT(UnableToConvert, StringToInteger<u32>(surrogate, 2, 10, true), kFile, 120);
}

TEST(StringToInteger, LengthBoundsTheText) {
  EXPECT_EQ(StringToInteger<u32>("12345", 3, 10, true), 123u);
  // With a length of 0 the pointer must not be read, so null is accepted here.
  EXPECT_EQ(StringToInteger<u32>(static_cast<const char*>(nullptr), 0, 10, false), 0u);
  // "0x" is a prefix only when something follows it.
  EXPECT_EQ(StringToInteger<u32>("0x1", 3, 16, true), 1u);
  // Without a digit after it, "0x" is read as the digit 0 followed by an x, which strict mode
  // refuses.
  EXPECT_THROW_AT(UnableToConvert, StringToInteger<u32>("0x", 2, 16, true), kFile, 120);
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Pins the bit-exact results of a 128-bit fixed-point number with 64 integer and 64 fraction bits,
 * and of the rounding built on it. In the table tests, Words holds four 32-bit words from most to
 * least significant; fixed() or ufixed() turns them into an operand, the operation runs, and
 * WordsOf turns the result back for comparison. Signed values are two's complement, so
 * {0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, 0} is -0.5. Comparing words rather than doubles keeps the
 * last unit, 2^-64, visible. The RoundToInteger tests also follow a status passed by reference,
 * which may carry an earlier failure in.
 */
#include "qo/vok/FixedPoint128.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "qo/vok/TimeWords.h"

namespace qo {
namespace vok {
namespace testing {
namespace {

const Words kZero = {0, 0, 0, 0};
const Words kOneUnit = {0, 0, 0, 1};
// Read as signed this is -2^-64; read as unsigned it is the largest value, 2^64 - 2^-64. The tests
// below rely on both readings.
const Words kMinusOneUnit = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
const Words kHalf = {0, 0, 0x80000000, 0};
// The signed range is not symmetric: kMax is 2^63 - 2^-64 and kMin is -2^63, so kMin has no
// positive counterpart.
const Words kMax = {0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
const Words kMin = {0x80000000, 0, 0, 0};

// Whole seconds fill the upper two words and leave the fraction zero: -3 gives {0xFFFFFFFF,
// 0xFFFFFFFD, 0, 0}.
Words Seconds(int64_t s) { return WordsOf(Fixed(s)); }

// The casts choose the constructor, and with it the extension. The bits 0xFFFFFFFF become -1 from
// int32_t, with the top word filled by the sign, but 4294967295 from uint32_t, with the top word
// zero.
TEST(FixedPoint128, IntegerConstructorsExtendIntoTheIntegerPart) {
  EXPECT_EQ(WordsOf(Fixed(int32_t(-1))), (Words{0xFFFFFFFF, 0xFFFFFFFF, 0, 0}));
  EXPECT_EQ(WordsOf(Fixed(int32_t(30))), (Words{0, 30, 0, 0}));
  EXPECT_EQ(WordsOf(Fixed(INT32_MIN)), (Words{0xFFFFFFFF, 0x80000000, 0, 0}));
  EXPECT_EQ(WordsOf(Fixed(uint32_t(0xFFFFFFFF))), (Words{0, 0xFFFFFFFF, 0, 0}));
  EXPECT_EQ(WordsOf(Fixed(int64_t(-2))), (Words{0xFFFFFFFF, 0xFFFFFFFE, 0, 0}));
  EXPECT_EQ(WordsOf(Fixed(int64_t(0x123456789ll))), (Words{1, 0x23456789, 0, 0}));
  EXPECT_EQ(WordsOf(Fixed(INT64_MIN)), (Words{0x80000000, 0, 0, 0}));
  EXPECT_EQ(WordsOf(Fixed(INT64_MAX)), (Words{0x7FFFFFFF, 0xFFFFFFFF, 0, 0}));
  Fixed v(7);
  v.clear();
  EXPECT_EQ(WordsOf(v), kZero);
}

// Builds a double from its exact bits, which is how the table gets a not-a-number of either sign.
// The memcpy is defined behaviour, where reading through a cast pointer would break the aliasing
// rules.
double DoubleFromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

TEST(FixedPoint128, FromDouble) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    Words want;
  } cases[] = {
      {0.0, kZero},
      {-0.0, kZero},
      {1.0, {0, 1, 0, 0}},
      {0.5, kHalf},
      {-0.5, {0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, 0}},
      {30.0, {0, 30, 0, 0}},
      {1e-9, {0, 0, 0x00000004, 0x4B82FA09}},
      {0.01, {0, 0, 0x028F5C28, 0xF5C28F60}},
      {-0.1, {0xFFFFFFFF, 0xFFFFFFFF, 0xE6666666, 0x66666600}},
      {1.0 / 3.0, {0, 0, 0x55555555, 0x55555400}},
      {123456789.123, {0, 0x075BCD15, 0x1F7CED80, 0}},
      {std::ldexp(1.0, -64), kOneUnit},
      {std::ldexp(1.0, -65), kZero},               // below the last unit: dropped
      {std::ldexp(3.0, -65), kOneUnit},            // 1.5 units truncate
      {-std::ldexp(3.0, -65), kMinusOneUnit},      // magnitude truncated, then negated
      {5e-324, kZero},                             // subnormal
      {std::ldexp(1.0, 62), {0x40000000, 0, 0, 0}},
      {-std::ldexp(1.0, 63), kMin},
      {inf, kMax},
      {-inf, kMin},
      {DoubleFromBits(0x7FF8000000000000ull), kMax},  // not a number, sign clear
      {DoubleFromBits(0xFFF8000000000000ull), kMin},  // not a number, sign set
      {std::ldexp(1.0, 63), kMax},                    // too large: saturates
      {-1e300, kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(WordsOf(Fixed(c.seconds)), c.want);
  }
}

// A double cannot hold all 127 value bits, so the result is rounded: kMax, 2^63 - 2^-64, comes out
// as exactly 2^63. Converting that back would saturate to kMax again.
TEST(FixedPoint128, ToDouble) {
  struct Case {
    Words value;
    double want;
  } cases[] = {
      {kZero, 0.0},
      {{0, 1, 0, 0}, 1.0},
      {{0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, 0}, -0.5},
      {kOneUnit, std::ldexp(1.0, -64)},
      {kMinusOneUnit, -std::ldexp(1.0, -64)},
      {{0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 1.0},  // 1 - 2^-64 rounds up
      {{0, 0x075BCD15, 0x1F7CED80, 0}, 123456789.123},
      {{1, 0, 0, 0}, 4294967296.0},
      {kMin, -std::ldexp(1.0, 63)},
      {kMax, std::ldexp(1.0, 63)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value);
    EXPECT_EQ(static_cast<double>(c.value.fixed()), c.want);
  }
  // The same words as a signed Fixed are kMin, or -2^63, so this shows that the unsigned type
  // counts the top bit as magnitude.
  EXPECT_EQ(static_cast<double>(UFixed(0x80000000u, 0u, 0u, 0u)), std::ldexp(1.0, 63));
}

// Sums wrap instead of saturating: kMax plus one unit is kMin, and kMin minus one unit is kMax. In
// the last row each of the lower three words adds 0x80000000 to itself, leaving 0 and carrying 1
// upwards, which yields {3, 1, 1, 0}.
TEST(FixedPoint128, AdditionAndSubtractionCarryThroughAllWords) {
  struct Case {
    Words a, b, sum, difference;
  } cases[] = {
      {{0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, kOneUnit, {0, 1, 0, 0}, {0, 0, 0xFFFFFFFF, 0xFFFFFFFE}},
      {kZero, kOneUnit, kOneUnit, kMinusOneUnit},
      {{0, 1, 0, 0}, kHalf, {0, 1, 0x80000000, 0}, kHalf},
      {kMax, kOneUnit, kMin, {0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE}},
      {kMin, kOneUnit, {0x80000000, 0, 0, 1}, kMax},
      {{0x00000001, 0x80000000, 0x80000000, 0x80000000},
       {0x00000001, 0x80000000, 0x80000000, 0x80000000},
       {0x00000003, 0x00000001, 0x00000001, 0x00000000},
       kZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " and " << c.b);
    Fixed sum = c.a.fixed();
    sum += c.b.fixed();
    EXPECT_EQ(WordsOf(sum), c.sum);
    // The in-place operators change their object, so each one starts from a fresh copy of the
    // operand.
    Fixed difference = c.a.fixed();
    difference -= c.b.fixed();
    EXPECT_EQ(WordsOf(difference), c.difference);
    EXPECT_EQ(WordsOf(c.a.fixed() - c.b.fixed()), c.difference);
  }
  // Whole seconds minus a value.
  EXPECT_EQ(WordsOf(5 - Fixed(0.25)), (Words{0, 4, 0xC0000000, 0}));
  EXPECT_EQ(WordsOf(0 - Fixed(3)), Seconds(-3));
}

// Negation flips the bits and adds one unit. Zero comes back as zero, since the carry runs out at
// the top, and kMin comes back as kMin, since 2^63 does not fit.
TEST(FixedPoint128, NegateComplementIncrement) {
  struct Case {
    Words value, negated;
  } cases[] = {
      {kZero, kZero},
      {{0, 1, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0, 0}},
      {kOneUnit, kMinusOneUnit},
      {kHalf, {0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, 0}},
      {kMin, kMin},
      {kMax, {0x80000000, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value);
    Fixed v = c.value.fixed();
    v.negate();
    EXPECT_EQ(WordsOf(v), c.negated);
  }
  // Unlike negate(), complement() adds no unit afterwards, so each word is simply inverted:
  // 0x12345678 becomes 0xEDCBA987.
  Fixed v(0x12345678u, 0u, 0xFFFFFFFFu, 0x0F0F0F0Fu);
  v.complement();
  EXPECT_EQ(WordsOf(v), (Words{0xEDCBA987, 0xFFFFFFFF, 0, 0xF0F0F0F0}));
  Fixed all = kMinusOneUnit.fixed();
  all.increment();
  EXPECT_EQ(WordsOf(all), kZero);
  // increment() adds 2^-64, not a whole second. Here the value is 1 - 2^-64, and the carry through
  // both fraction words makes it exactly 1.
  Fixed carry(0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu);
  carry.increment();
  EXPECT_EQ(WordsOf(carry), (Words{0, 1, 0, 0}));
}

// A positive count shifts right and a negative one left. The arithmetic flag matters only to the
// right, where it fills the freed bits with the sign. A count of 36 moves v down one whole word
// and then 4 more bits, so its second word becomes 0x01234567. Counts of 128 and beyond are valid
// too: they leave zero, or all ones for an arithmetic right shift of a negative value.
TEST(FixedPoint128, Shift) {
  const Words v = {0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321};
  // The set top bit makes arithmetic and logical right shifts differ, and the small lower words
  // show where single bits land.
  const Words neg = {0xF0000000, 1, 2, 3};
  struct Case {
    Words value;
    int32_t n;
    bool arithmetic;
    Words want;
  } cases[] = {
      {v, 0, true, v},
      {v, 4, true, {0x01234567, 0x89ABCDEF, 0x00FEDCBA, 0x98765432}},
      {v, 36, true, {0x00000000, 0x01234567, 0x89ABCDEF, 0x00FEDCBA}},
      {v, -4, false, {0x23456789, 0xABCDEF00, 0xFEDCBA98, 0x76543210}},
      {v, -40, true, {0xBCDEF00F, 0xEDCBA987, 0x65432100, 0x00000000}},
      {v, -100, false, {0x76543210, 0, 0, 0}},
      {neg, 64, true, {0xFFFFFFFF, 0xFFFFFFFF, 0xF0000000, 0x00000001}},
      {neg, 64, false, {0, 0, 0xF0000000, 0x00000001}},
      {neg, 33, true, {0xFFFFFFFF, 0xF8000000, 0x00000000, 0x80000001}},
      {neg, 96, true, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xF0000000}},
      {neg, -1, true, {0xE0000000, 0x00000002, 0x00000004, 0x00000006}},
      {neg, 127, true, kMinusOneUnit},
      {neg, 127, false, kOneUnit},
      {neg, 128, true, kMinusOneUnit},
      {neg, 128, false, kZero},
      {v, 1000, true, kZero},
      {neg, INT32_MAX, true, kMinusOneUnit},
      {kOneUnit, -127, false, kMin},
      {kOneUnit, -128, false, kZero},
      {neg, INT32_MIN, true, kZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " by " << c.n << " arithmetic "
                                      << c.arithmetic);
    Fixed r = c.value.fixed();
    r.shift(c.n, c.arithmetic);
    EXPECT_EQ(WordsOf(r), c.want);
    // Negating INT32_MIN overflows int32_t, so that row goes through shift() alone. For the other
    // counts shiftLeft(-n) has to match shift(n).
    if (c.n != INT32_MIN) {
      Fixed l = c.value.fixed();
      l.shiftLeft(-c.n, c.arithmetic);
      EXPECT_EQ(WordsOf(l), c.want);
    }
  }
}

TEST(FixedPoint128, And) {
  const Fixed mask(0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu);
  // Masking with ones in the fraction words only takes the fractional part: 12.25 leaves 0.25,
  // which is 0x40000000 in the third word.
  EXPECT_EQ(WordsOf(Fixed(12.25) & mask), (Words{0, 0, 0x40000000, 0}));
  Fixed v(0xF0F0F0F0u, 0x12345678u, 0xFFFF0000u, 0x0000FFFFu);
  v &= Fixed(0x0FFFFFFFu, 0xFF00FF00u, 0x00FFFF00u, 0xFFFFFFFFu);
  EXPECT_EQ(WordsOf(v), (Words{0x00F0F0F0, 0x12005600, 0x00FF0000, 0x0000FFFF}));
}

TEST(FixedPoint128, SignedAndUnsignedOrder) {
  // Only the top word carries a sign. The last row differs in the second word, 0x80000000 against
  // 0x7FFFFFFF, and would come out reversed if that word were compared as signed.
  struct Case {
    Words a, b;
    int order;  // sign of a - b in the signed order
  } cases[] = {
      {kMinusOneUnit, kZero, -1},
      {kMin, kMax, -1},
      {kHalf, kOneUnit, 1},
      {{0, 1, 0, 0}, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 1},
      {{0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, {0, 0, 0, 0}, -1},
      {{5, 6, 7, 8}, {5, 6, 7, 8}, 0},
      {{5, 6, 7, 8}, {5, 6, 7, 9}, -1},
      {{5, 0x80000000, 7, 8}, {5, 0x7FFFFFFF, 7, 8}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
    // All six operators run on each pair, so that none of them can disagree with the others,
    // including on equal values.
    const Fixed a = c.a.fixed(), b = c.b.fixed();
    EXPECT_EQ(a < b, c.order < 0);
    EXPECT_EQ(a > b, c.order > 0);
    EXPECT_EQ(a <= b, c.order <= 0);
    EXPECT_EQ(a >= b, c.order >= 0);
    EXPECT_EQ(a == b, c.order == 0);
    EXPECT_EQ(a != b, c.order != 0);
  }
  // The unsigned instantiation orders the top word as unsigned.
  EXPECT_TRUE(kMin.ufixed() >= kMax.ufixed());
  EXPECT_FALSE(kMin.fixed() >= kMax.fixed());
  EXPECT_TRUE(kMinusOneUnit.ufixed() > kZero.ufixed());
  // The top bit is set here, but in the unsigned type it is part of the magnitude.
  EXPECT_FALSE(kMinusOneUnit.ufixed().isNegative());

  // Comparing with an integer takes in the whole value, so the fraction of 30.5 makes it differ
  // from 30.
  EXPECT_FALSE(Fixed(30) != int32_t(30));
  EXPECT_TRUE(Fixed(30.5) != int32_t(30));
  EXPECT_FALSE(Fixed(-1) != int32_t(-1));
  // The unsigned operand is extended with zeros. Both sides have 0xFFFFFFFF in the low integer
  // word, but the top word is 0xFFFFFFFF for -1 and 0 for 4294967295.
  EXPECT_TRUE(Fixed(-1) != uint32_t(0xFFFFFFFF));
  EXPECT_FALSE(Fixed(0u, 0xFFFFFFFFu, 0u, 0u) != uint32_t(0xFFFFFFFF));
}

TEST(FixedPoint128, Queries) {
  EXPECT_TRUE(Fixed(-0.5).isNegative());
  EXPECT_FALSE(Fixed(0).isNegative());
  EXPECT_TRUE(kMin.fixed().isNegative());
  EXPECT_FALSE(kMax.fixed().isNegative());
  EXPECT_TRUE(Fixed(0).isZero());
  EXPECT_FALSE(kOneUnit.fixed().isZero());
  EXPECT_FALSE(Fixed(0u, 0u, 0u, 0u).isOdd());
  EXPECT_TRUE(Fixed(3).isOdd());
  // Oddness looks at the lowest integer bit and ignores the fraction, so 2.5 counts as even just
  // as 2 does.
  EXPECT_FALSE(Fixed(2.5).isOdd());
  EXPECT_TRUE(Fixed(-1).isOdd());
  EXPECT_FALSE(Fixed(0.5).isOdd());
  EXPECT_EQ(Fixed(-1).toU32(), 0xFFFFFFFFu);
  // toU32() returns the low integer word alone: 0x100000005 loses its upper word and gives 5, with
  // no report of the loss.
  EXPECT_EQ(Fixed(int64_t(0x100000005ll)).toU32(), 5u);
  uint32_t ih = 0, fl = 0;
  // A null pointer marks a word the caller does not want; the others are still stored.
  Fixed(1u, 2u, 3u, 4u).getWords(&ih, nullptr, nullptr, &fl);
  EXPECT_EQ(ih, 1u);
  EXPECT_EQ(fl, 4u);
}

// The exact product has 128 fraction bits, of which the lower 64 are rounded off, halves away from
// zero: 3 units times 0.5 is 1.5 units and becomes 2. Overflow is judged on the signed result, so
// 2^62 times -2 fits as -2^63 while 2^62 times 2 does not. In the last row kMax times 1 + 2^-64
// comes to 2^63 + 0.5 - 2^-64 after rounding, which wraps into the sign bit.
TEST(FixedPoint128, SignedProduct) {
  struct Case {
    Words a, b, product;
    bool overflow;
  } cases[] = {
      {kOneUnit, kHalf, kOneUnit, false},            // dropped half rounds up
      {kMinusOneUnit, kHalf, kMinusOneUnit, false},  // ... in magnitude
      {{0, 0, 0, 3}, kHalf, {0, 0, 0, 2}, false},
      {{0, 1, 0x80000000, 0}, {0, 2, 0, 0}, {0, 3, 0, 0}, false},
      {{0xFFFFFFFF, 0xFFFFFFFE, 0x80000000, 0}, {0, 2, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFD, 0, 0}, false},
      {{0xFFFFFFFF, 0xFFFFFFFE, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFD, 0, 0}, {0, 6, 0, 0}, false},
      {kHalf, kHalf, {0, 0, 0x40000000, 0}, false},
      {{0, 0, 0x55555555, 0x55555555}, {0, 3, 0, 0}, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, false},
      {{1, 0x23456789, 0xABCDEF01, 0x23456789},
       {0, 0x3E8, 0, 0},
       {0x00000471, 0xC71C71C7, 0x1C6D9C71, 0xC71C6F28},
       false},
      {{0xFFFFFFFE, 0xDCBA9876, 0x54321FED, 0xCBA98765},
       {0, 0x00012345, 0x6789ABCD, 0xEF012345},
       {0xFFFEB499, 0x23CC0953, 0x34552D34, 0x56784E4B},
       false},
      {kMax, {0, 1, 0, 0}, kMax, false},
      {{0x40000000, 0, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFE, 0, 0}, kMin, false},  // exactly -2^63
      {{0x40000000, 0, 0, 0}, {0, 2, 0, 0}, kMin, true},                     // 2^63 wraps
      {{1, 0, 0, 0}, {1, 0, 0, 0}, kZero, true},                             // bits above dropped
      {kMax, {0, 1, 0, 1}, {0x80000000, 0, 0x7FFFFFFF, 0xFFFFFFFF}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " x " << c.b);
    Fixed p = c.a.fixed();
    p *= c.b.fixed();
    EXPECT_EQ(WordsOf(p), c.product);
    Fixed checked = c.a.fixed();
    // The return value is true on overflow, and the wrapped product is stored even then, equal to
    // what *= leaves. A caller must therefore look at the result before using the value.
    EXPECT_EQ(checked.multiplyChecked(c.b.fixed()), c.overflow);
    EXPECT_EQ(WordsOf(checked), c.product);
    // The product does not depend on the order of the operands.
    EXPECT_EQ(WordsOf(c.b.fixed() * c.a.fixed()), c.product);
  }
}

// In the first row 2^128 - 1 units times 2^63 units, divided by 2^64, is 2^127 - 0.5 units and
// rounds up to 2^127, the bits of kMin. The signed product of the same words is minus one unit.
// The second row is 2^63 times 2, which wraps to zero.
TEST(FixedPoint128, UnsignedProductUsesTheMagnitudes) {
  struct Case {
    Words a, b, product;
  } cases[] = {
      {kMinusOneUnit, kHalf, kMin},  // (2^128 - 1) x 2^63, rounded up
      {kMin, {0, 2, 0, 0}, kZero},
      {{0xFEDCBA98, 0x76543210, 0x01234567, 0x89ABCDEF},
       {0, 3, 0x80000000, 1},
       {0x7C048D15, 0x9E26AF39, 0x02D82D82, 0xD82D82D5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " x " << c.b);
    UFixed p = c.a.ufixed();
    p *= c.b.ufixed();
    EXPECT_EQ(WordsOf(p), c.product);
    EXPECT_EQ(WordsOf(c.a.ufixed() * c.b.ufixed()), c.product);
  }
}

// The quotient is truncated toward zero, and the remainder takes the sign of the dividend. It is
// what is left after subtracting quotient times divisor, so it is tiny: 100 / 60 gives the
// fraction 0xAAAAAAAAAAAAAAAA, and 60 times the quotient falls 40 units of 2^-64 short of 100. The
// remainder is thus 40 units, not 40 seconds.
TEST(FixedPoint128, QuotientAndRemainder) {
  struct Case {
    Words a, b, quotient, remainder;
  } cases[] = {
      {{0, 120, 0, 0}, {0, 60, 0, 0}, {0, 2, 0, 0}, kZero},
      {Seconds(-7), {0, 2, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFC, 0x80000000, 0}, kZero},
      {{0, 7, 0, 0}, Seconds(-2), {0xFFFFFFFF, 0xFFFFFFFC, 0x80000000, 0}, kZero},
      {Seconds(-7), Seconds(-2), {0, 3, 0x80000000, 0}, kZero},
      {{0, 1, 0, 0}, {0, 3, 0, 0}, {0, 0, 0x55555555, 0x55555555}, kOneUnit},
      {Seconds(-1), {0, 3, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0xAAAAAAAA, 0xAAAAAAAB}, kMinusOneUnit},
      {{0, 100, 0, 0}, {0, 60, 0, 0}, {0, 1, 0xAAAAAAAA, 0xAAAAAAAA}, {0, 0, 0, 40}},
      {Seconds(-100), {0, 60, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFE, 0x55555555, 0x55555556},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFD8}},
      {Seconds(100), Seconds(-60), {0xFFFFFFFF, 0xFFFFFFFE, 0x55555555, 0x55555556},
       {0, 0, 0, 40}},
      {{0, 1, 0, 0}, kHalf, {0, 2, 0, 0}, kZero},
      {kOneUnit, kOneUnit, {0, 1, 0, 0}, kZero},
      {{0, 0, 0, 7}, {0, 0, 0, 2}, {0, 3, 0x80000000, 0}, kZero},
      {{0x12345678, 0x9ABCDEF0, 1, 2},
       {0, 86400, 0, 0},
       {0x00000DCE, 0xF3D77F9C, 0x893E93E9, 0x3E94AB6C},
       {0, 0, 0, 0x00011E02}},
      {{0, 0x7C25B080, 0x12345678, 0x9ABCDEF0},
       {0, 3600, 0, 0},
       {0x00000000, 0x0008D408, 0x00014B66, 0xDC33F6AC},
       {0, 0, 0, 0x00000C30}},
      {kZero, {0, 60, 0, 0}, kZero, kZero},
      {kZero, Seconds(-3), kZero, kZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " / " << c.b);
    Fixed q(0), r(0);
    Fixed::Divide(q, c.a.fixed(), c.b.fixed(), &r);
    EXPECT_EQ(WordsOf(q), c.quotient);
    EXPECT_EQ(WordsOf(r), c.remainder);
    Fixed noRemainder(0);
    // A null remainder pointer is allowed and must not change the quotient.
    Fixed::Divide(noRemainder, c.a.fixed(), c.b.fixed(), nullptr);
    EXPECT_EQ(WordsOf(noRemainder), c.quotient);
    Fixed inPlace = c.a.fixed();
    inPlace /= c.b.fixed();
    EXPECT_EQ(WordsOf(inPlace), c.quotient);
  }
}

TEST(FixedPoint128, DivisionByZeroSaturatesInsteadOfLooping) {
  // The remainder starts at 9 so that the zero expected below has to come from Divide. The sign of
  // the dividend picks the end of the range for the quotient.
  Fixed q(0), r(9);
  Fixed::Divide(q, Fixed(5), Fixed(0), &r);
  EXPECT_EQ(WordsOf(q), kMax);
  EXPECT_EQ(WordsOf(r), kZero);
  Fixed::Divide(q, Fixed(-5), Fixed(0), &r);
  EXPECT_EQ(WordsOf(q), kMin);
  UFixed u(5);
  // The unsigned type has no negative end, so it saturates at all ones, its largest value.
  u /= UFixed(0u);
  EXPECT_EQ(WordsOf(u), kMinusOneUnit);
}


using nQOZK100::kTimeStatusInvalid;
using nQOZK100::kTimeStatusOverflow;
using nQOZK100::RoundToInteger;

// These bounds are whole numbers. kMax lies above kInt64Max by almost a full second, yet truncates
// to it.
const Fixed kInt64Max(INT64_MAX);
const Fixed kInt64Min(INT64_MIN);

// 2.5 + 2^-64 and -2.5 - 2^-64: just past the half.
const Words kPastHalf = {0, 2, 0x80000000, 1};
// The integer words hold -3 and the fraction is one unit below a half, so the value is -3 + 0.5 -
// 2^-64.
const Words kMinusPastHalf = {0xFFFFFFFF, 0xFFFFFFFD, 0x7FFFFFFF, 0xFFFFFFFF};

// The value is rounded in place. Negative inputs need care because their stored integer part is
// already the floor: -2.9 is held as -3 plus 0.1, so merely clearing the fraction would give -3
// where mode 2 wants -2. At the lower end, -2^63 + 0.5 is a tie in mode 1 and goes to the even
// -2^63 without overflow.
TEST(RoundToInteger, EveryMode) {
  struct Case {
    Words value;
    int32_t mode;
    int64_t want;
    int32_t status;
  } cases[] = {
      // to nearest, halves to even
      {WordsOf(Fixed(2.5)), 1, 2, 0},
      {WordsOf(Fixed(3.5)), 1, 4, 0},
      {WordsOf(Fixed(-2.5)), 1, -2, 0},
      {WordsOf(Fixed(-3.5)), 1, -4, 0},
      {kPastHalf, 1, 3, 0},
      {kMinusPastHalf, 1, -3, 0},
      {WordsOf(Fixed(2.4)), 1, 2, 0},
      {WordsOf(Fixed(-2.6)), 1, -3, 0},
      {WordsOf(Fixed(0.5)), 1, 0, 0},
      {WordsOf(Fixed(-0.5)), 1, 0, 0},
      {WordsOf(Fixed(-0.75)), 1, -1, 0},
      {WordsOf(Fixed(1.5)), 1, 2, 0},
      {kMinusOneUnit, 1, 0, 0},
      // toward zero
      {WordsOf(Fixed(-2.9)), 2, -2, 0},
      {WordsOf(Fixed(2.9)), 2, 2, 0},
      {WordsOf(Fixed(-0.5)), 2, 0, 0},
      {kMinusOneUnit, 2, 0, 0},
      {Seconds(-7), 2, -7, 0},
      // toward plus infinity
      {WordsOf(Fixed(2.1)), 3, 3, 0},
      {WordsOf(Fixed(-2.1)), 3, -2, 0},
      {Seconds(2), 3, 2, 0},
      {kOneUnit, 3, 1, 0},
      {WordsOf(Fixed(-0.5)), 3, 0, 0},
      // toward minus infinity
      {WordsOf(Fixed(2.1)), 4, 2, 0},
      {WordsOf(Fixed(-2.1)), 4, -3, 0},
      {Seconds(-2), 4, -2, 0},
      {kMinusOneUnit, 4, -1, 0},
      {WordsOf(Fixed(0.5)), 4, 0, 0},
      // unknown modes truncate
      {WordsOf(Fixed(2.7)), 0, 2, kTimeStatusInvalid},
      {WordsOf(Fixed(-2.7)), 5, -2, kTimeStatusInvalid},
      {WordsOf(Fixed(2.7)), -1, 2, kTimeStatusInvalid},
      // the ends of the range
      {kMax, 2, INT64_MAX, 0},
      {kMin, 4, INT64_MIN, 0},
      {{0x80000000, 0, 0x80000000, 0}, 4, INT64_MIN, 0},
      {{0x80000000, 0, 0x80000000, 0}, 1, INT64_MIN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " mode " << c.mode);
    Fixed v = c.value.fixed();
    int32_t status = 0;
    RoundToInteger(c.mode, kInt64Max, kInt64Min, v, status);
    // Seconds() has zero fraction words, so equality also shows that no fraction is left behind.
    EXPECT_EQ(WordsOf(v), Seconds(c.want));
    EXPECT_EQ(status, c.status);
  }
}

// Modes 1 to 3 take -0.25 to zero, which changes the sign from negative to non-negative. That
// change must not be mistaken for a wrap past the end of the range. Mode 4 is left out because it
// gives -1.
TEST(RoundToInteger, ANegativeFractionRoundingToZeroIsNoOverflow) {
  for (int32_t mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE(mode);
    Fixed v(-0.25);
    int32_t status = 0;
    RoundToInteger(mode, Fixed(10), Fixed(-10), v, status);
    EXPECT_TRUE(v.isZero());
    EXPECT_EQ(status, 0);
  }
}

// Rounding kMax up reaches 2^63, which wraps to kMin. A result outside the caller's bounds is
// reported but kept as it is, so the caller has to check the status before narrowing the value.
TEST(RoundToInteger, WrapAndBoundsNoteOverflow) {
  struct Case {
    Words value;
    int32_t mode;
    Words max, min;
    Words want;
  } cases[] = {
      {kMax, 1, WordsOf(kInt64Max), WordsOf(kInt64Min), kMin},
      {kMax, 3, WordsOf(kInt64Max), WordsOf(kInt64Min), kMin},
      {Seconds(40000), 2, Seconds(32767), Seconds(-32768), Seconds(40000)},  // not clamped
      {Seconds(-40000), 2, Seconds(32767), Seconds(-32768), Seconds(-40000)},
      {WordsOf(Fixed(32767.5)), 1, Seconds(32767), Seconds(-32768), Seconds(32768)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " mode " << c.mode);
    Fixed v = c.value.fixed();
    int32_t status = 0;
    RoundToInteger(c.mode, c.max.fixed(), c.min.fixed(), v, status);
    EXPECT_EQ(WordsOf(v), c.want);
    EXPECT_EQ(status, kTimeStatusOverflow);
  }
  // Within the bounds the status is left alone.
  Fixed v(32766.5);
  int32_t status = 0;
  // 32766.5 is a tie and goes to the even 32766, inside the bounds; the odd neighbour 32767 would
  // also have fit.
  RoundToInteger(1, Fixed(32767), Fixed(-32768), v, status);
  EXPECT_EQ(WordsOf(v), Seconds(32766));
  EXPECT_EQ(status, 0);
}

// An incoming -1 or kTimeStatusInvalid outlasts a later failure. The values 0 and 5 do not count
// as failures: a new failure replaces them, and 5 survives when the rounding succeeds.
TEST(RoundToInteger, TheFirstFailureStays) {
  struct Case {
    int32_t before;
    int32_t mode;
    Words value;
    int32_t after;
  } cases[] = {
      {kTimeStatusInvalid, 1, kMax, kTimeStatusInvalid},
      {-1, 9, Seconds(1), -1},
      {0, 9, kMax, kTimeStatusInvalid},  // truncation alone cannot wrap
      {5, 1, kMax, kTimeStatusOverflow},
      {5, 1, Seconds(3), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.before << " mode " << c.mode);
    Fixed v = c.value.fixed();
    int32_t status = c.before;
    RoundToInteger(c.mode, kInt64Max, kInt64Min, v, status);
    EXPECT_EQ(status, c.after);
  }
}

}  // namespace
}  // namespace testing
}  // namespace vok
}  // namespace qo

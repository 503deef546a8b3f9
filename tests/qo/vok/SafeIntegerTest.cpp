/*
 * Checks that SafeInteger adds, multiplies and doubles u32 values exactly up to 0xFFFFFFFF, and
 * throws OutOfRange with the expected file and line once a result needs more than 32 bits.
 */
#include "qo/vok/SafeInteger.h"

#include <gtest/gtest.h>

#include "qo/vok/Exception.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace {

using exception::OutOfRange;
const char* const kFile = "qo/vok/SafeInteger";

TEST(SafeInteger, ArithmeticWithinRange) {
  EXPECT_EQ((SafeInteger(0xFFFFFFFEu) + 1).value(), 0xFFFFFFFFu);
  SafeInteger s(10);
  s += 5;
  EXPECT_EQ(s.value(), 15u);
  // The largest factor that still fits: one more, 0x40000000 * 4, is exactly 2^32 and throws in
  // the next test.
  EXPECT_EQ((SafeInteger(0x3FFFFFFFu) * 4).value(), 0xFFFFFFFCu);
  EXPECT_EQ((SafeInteger(0) * 0xFFFFFFFFu).value(), 0u);
  EXPECT_EQ(SafeInteger(0x7FFFFFFFu).doubled().value(), 0xFFFFFFFEu);
}

TEST(SafeInteger, OverflowThrowsWithItsLine) {
  EXPECT_THROW_AT(OutOfRange, SafeInteger(0xFFFFFFFFu) + 1, kFile, 125);
  EXPECT_THROW_AT(OutOfRange, SafeInteger(1) + 0xFFFFFFFFu, kFile, 125);
  EXPECT_THROW_AT(OutOfRange, SafeInteger s(0x80000000u); s += 0x80000000u, kFile, 125);
  EXPECT_THROW_AT(OutOfRange, SafeInteger(0x40000000u) * 4, kFile, 163);
  EXPECT_THROW_AT(OutOfRange, SafeInteger(0xFFFFFFFFu) * 0xFFFFFFFFu, kFile, 163);
  EXPECT_THROW_AT(OutOfRange, SafeInteger(0x80000000u).doubled(), kFile, 194);
}

TEST(SafeInteger, FailedSumLeavesOperand) {
  // The sum would wrap to 0x10, so it must be checked before it is stored.
  SafeInteger s(0xFFFFFFF0u);
  EXPECT_THROW(s += 0x20, OutOfRange);
  EXPECT_EQ(s.value(), 0xFFFFFFF0u);
}

}  // namespace
}  // namespace vok
}  // namespace qo

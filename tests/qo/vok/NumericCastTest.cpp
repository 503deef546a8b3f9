/*
 * Checks that NumericCast returns a value unchanged when the target type can hold it and throws
 * OutOfRange otherwise, at both ends of the range and across signedness.
 */
#include "qo/vok/NumericCast.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "qo/vok/Exception.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace {

using exception::OutOfRange;
const char* const kFile = "qo/vok/NumericCast";

TEST(NumericCast, FittingValuesPass) {
  EXPECT_EQ(NumericCast<u32>(std::ptrdiff_t(0x7FFFFFFF)), 0x7FFFFFFFu);  // 32-bit ptrdiff_t too
  EXPECT_EQ(NumericCast<u32>(i64{0xFFFFFFFF}), 0xFFFFFFFFu);
  EXPECT_EQ(NumericCast<i32>(-5), -5);
  EXPECT_EQ(NumericCast<u16>(65535u), 65535u);
  EXPECT_EQ(NumericCast<i32>(0x7FFFFFFFu), 0x7FFFFFFF);
  EXPECT_EQ(NumericCast<i64>(0xFFFFFFFFu), 0xFFFFFFFFll);
}

TEST(NumericCast, NegativeToUnsignedThrowsLine92) {
  EXPECT_THROW_AT(OutOfRange, NumericCast<u32>(std::ptrdiff_t(-1)), kFile, 92);
  // Converted to u8 without a check, -128 would become 128, a valid u8, so the sign has to be
  // tested on the source value.
  EXPECT_THROW_AT(OutOfRange, NumericCast<u8>(-128), kFile, 92);
}

TEST(NumericCast, TooLargeThrows) {
  EXPECT_THROW(NumericCast<u32>(0x100000000ll), OutOfRange);
  EXPECT_THROW(NumericCast<i32>(0x80000000u), OutOfRange);
  // Below the 16-bit minimum of -32768, so signed targets are checked at their lower end too.
  EXPECT_THROW(NumericCast<int16_t>(-40000), OutOfRange);
  EXPECT_THROW(NumericCast<u8>(256u), OutOfRange);
}

}  // namespace
}  // namespace vok
}  // namespace qo

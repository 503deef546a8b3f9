/*
 * Checks UTF-8 encoding of wide text at three levels: one unit, the length that fits a limit, and
 * conversion into a caller's buffer. The buffers are filled beforehand with known bytes, so a test
 * can tell what was written before a refusal. A sequence is written whole or not at all.
 */
#include "qo/vok/WideToUtf8.h"

#include <gtest/gtest.h>

#include "qo/vok/Exception.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace {

using exception::BufferOverflow;
using exception::InvalidArgument;
const char* const kFile = "qo/vok/WideToUtf8";

TEST(WideToUtf8, EncodeSequenceCountsAndRefusesShortRoom) {
  u8 out[3] = {0xAA, 0xAA, 0xAA};
  EXPECT_EQ(EncodeUtf8Sequence(nullptr, nullptr, 0x20AC, true), 3);
  // The euro sign needs three bytes; with room for two the result is negative and the buffer stays
  // untouched.
  EXPECT_EQ(EncodeUtf8Sequence(out, out + 2, 0x20AC, false), -2);
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(EncodeUtf8Sequence(out, out + 3, 0x20AC, false), 3);
  EXPECT_EQ(out[0], 0xE2);
  EXPECT_EQ(EncodeUtf8Sequence(out, out + 1, 0x7F, false), 1);
  EXPECT_EQ(EncodeUtf8Sequence(out, out + 1, 0x80, false), -2);
}

TEST(WideToUtf8, LengthStopsBeforeTheLimit) {
  const WChar text[] = {0x41, 0x20AC, 0x41};
  struct Case {
    u32 limit;
    // Limit 3 gives 1: after the one-byte letter, two bytes remain for a three-byte sequence.
    // Limit 4 fits both exactly.
    u32 length;
  } const cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 4}, {5, 5}, {0xFFFFFFFBu, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(WideToUtf8Length(text, text + 3, c.limit), c.length);
  }
  EXPECT_EQ(WideToUtf8Length(nullptr, nullptr, 10), 0u);
}

TEST(WideToUtf8, ConvertWritesWhatFitsThenThrows) {
  const WChar euro[] = {0x20AC};
  u8 two[2] = {0xAA, 0xAA};
  EXPECT_THROW_AT(BufferOverflow, ConvertWideToUtf8(euro, euro + 1, two, two + 2), kFile, 262);
  EXPECT_EQ(two[0], 0xAA);
  EXPECT_EQ(two[1], 0xAA);
  const WChar mixed[] = {0x41, 0x20AC};
  u8 three[3] = {0, 0, 0};
  // The letter is already stored when the euro sign finds two bytes left, so callers must expect
  // partial output after the exception.
  EXPECT_THROW_AT(BufferOverflow, ConvertWideToUtf8(mixed, mixed + 2, three, three + 3), kFile, 262);
  EXPECT_EQ(three[0], 0x41);
  u8 four[4];
  EXPECT_EQ(ConvertWideToUtf8(mixed, mixed + 2, four, four + 4), 4u);
}

TEST(WideToUtf8, ConvertArguments) {
  const WChar a[] = {0x41};
  u8 out[4];
  EXPECT_THROW_AT(InvalidArgument, ConvertWideToUtf8(a, a + 1, nullptr, nullptr), kFile, 230);
  EXPECT_THROW_AT(InvalidArgument, ConvertWideToUtf8(a, a + 1, out + 1, out), kFile, 230);
  EXPECT_EQ(ConvertWideToUtf8(nullptr, nullptr, out, out + 4), 0u);
  EXPECT_EQ(ConvertWideToUtf8(a, a, out, out), 0u);
}

}  // namespace
}  // namespace vok
}  // namespace qo

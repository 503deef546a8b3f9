/*
 * Checks wide strings allocated with a character count stored in front of the text and a
 * terminator behind it. The caller holds a pointer to the first character, not to the start of the
 * block, and gives it back through FreeWideString.
 */
#include "qo/vok/AllocWideString.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qo {
namespace vok {
namespace {

// Reads the four bytes before the text, which count characters, not bytes: 4 for "Name". memcpy
// avoids any demand on alignment.
u32 CountOf(const WChar* p) {
  u32 n;
  std::memcpy(&n, reinterpret_cast<const unsigned char*>(p) - 4, sizeof n);
  return n;
}

TEST(AllocWideString, BlockHoldsCountCharactersAndTerminator) {
  WChar* p = AllocWideString(u"Name");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(CountOf(p), 4u);
  EXPECT_EQ(std::u16string(p), u"Name");
  FreeWideString(p);

  WChar* q = AllocWideStringLen(u"abcdef", 3);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(CountOf(q), 3u);
  EXPECT_EQ(std::u16string(q), u"abc");
  FreeWideString(q);

  // An empty string still gets a block, so null is left to mean failure.
  WChar* e = AllocWideString(u"");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(CountOf(e), 0u);
  EXPECT_EQ(e[0], 0);
  FreeWideString(e);
}

TEST(AllocWideString, FailuresGiveNull) {
  EXPECT_EQ(AllocWideString(nullptr), nullptr);
  // (n + 1) * 2 + 4 overflows at each step.
  EXPECT_EQ(AllocWideStringLen(u"x", 0xFFFFFFFFu), nullptr);
  // Here n + 1 fits but doubling it gives 0x100000002. With 0x7FFFFFFE the doubling gives
  // 0xFFFFFFFE, and only adding the 4 bytes of the count overflows.
  EXPECT_EQ(AllocWideStringLen(u"x", 0x80000000u), nullptr);
  EXPECT_EQ(AllocWideStringLen(u"x", 0x7FFFFFFEu), nullptr);
  FreeWideString(nullptr);
}

}  // namespace
}  // namespace vok
}  // namespace qo

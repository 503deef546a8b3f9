/*
 * Checks an index that maps identity strings to positions. The tests add keys to an index built
 * with room for a fixed number of them, and look them up through Find, which first turns the text
 * into a query. A hit gives the zero-based place of the key in the order of adding, a miss gives
 * kNone.
 */
#include "qo/deploy/endpoint/host/IdentityIndex.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

using qo::vok::WString;

uint32_t Find(const IdentityIndex& index, const char16_t* text) {
  return index.find(IdentityIndex::MakeQuery(text));
}

TEST(IdentityIndex, FindsKeysIgnoringCaseAndOnlyWholeKeys) {
  IdentityIndex index(4);
  index.add(WString(u"Alpha"));
  index.add(WString(u"beta.Two"));
  index.add(WString(u""));
  struct Case {
    const char16_t* text;
    uint32_t position;
  } cases[] = {
      {u"Alpha", 0},    {u"ALPHA", 0},   {u"alpha", 0},
      {u"BETA.two", 1}, {u"", 2},        {nullptr, 2},  // null reads as empty
      {u"Alph", IdentityIndex::kNone},   {u"Alphaa", IdentityIndex::kNone},
      {u"beta.Tw", IdentityIndex::kNone},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Find(index, cases[i].text), cases[i].position);
  }
}

TEST(IdentityIndex, FirstOfTwoEqualKeysIsFound) {
  IdentityIndex index(2);
  index.add(WString(u"same"));
  index.add(WString(u"SAME"));
  EXPECT_EQ(Find(index, u"Same"), 0u);
}

TEST(IdentityIndex, ManyKeysShareSlotsAndStillTellApart) {
  // Beyond a table's first size, with keys that differ in one unit only.
  constexpr uint32_t kCount = 5000;
  IdentityIndex index(kCount);
  auto key = [](uint32_t i) {
    std::u16string s = u"Assembly.";
    for (char c : std::to_string(i)) s += static_cast<char16_t>(c);
    return s;
  };
  for (uint32_t i = 0; i < kCount; ++i) index.add(WString(key(i).c_str()));
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(Find(index, key(i).c_str()), i);
  // The last key added is Assembly.4999, so Assembly.5000 is a near miss.
  EXPECT_EQ(Find(index, key(kCount).c_str()), IdentityIndex::kNone);
}

// Positions and lengths beyond 16 bits, as large registries have.
TEST(IdentityIndex, PositionsAndLengthsPastSixteenBits) {
  constexpr uint32_t kCount = 70000;
  // One place more than kCount, for the long key, which so gets position 70000.
  IdentityIndex index(kCount + 1);
  auto key = [](uint32_t i) {
    std::u16string s = u"k";
    for (char c : std::to_string(i)) s += static_cast<char16_t>(c);
    return s;
  };
  for (uint32_t i = 0; i < kCount; ++i) index.add(WString(key(i).c_str()));
  const std::u16string longKey(70000, u'x');
  index.add(WString(longKey.c_str()));
  // 65535 and 65536 lie on either side of the 16-bit limit; a position cut to 16 bits would give 0
  // for 65536.
  for (uint32_t i : {0u, 65535u, 65536u, 69999u}) EXPECT_EQ(Find(index, key(i).c_str()), i);
  EXPECT_EQ(Find(index, longKey.c_str()), kCount);
  // 69999 times x against a key of 70000: only the length differs.
  EXPECT_EQ(Find(index, longKey.substr(1).c_str()), IdentityIndex::kNone);
}

TEST(IdentityIndex, RefusesMoreKeysThanItsRoom) {
  IdentityIndex index(1);
  index.add(WString(u"one"));
  EXPECT_THROW(index.add(WString(u"two")), std::bad_alloc);
  // The refused add must leave the index as it was.
  EXPECT_EQ(Find(index, u"one"), 0u);
  EXPECT_EQ(Find(index, u"two"), IdentityIndex::kNone);
}

}  // namespace

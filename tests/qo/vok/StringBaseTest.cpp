/*
 * Checks the counted string template in its wide and narrow forms, mostly by comparing contents,
 * capacity and the file and line carried by exceptions. Two rules run through the tests: ordering
 * and equality operators ignore case, and capacity follows a policy in which constructors fit
 * exactly, append doubles the need, and assign, reserve and a shrinking erase refit a block larger
 * than twice the need. Many cases pass a pointer into the string's own block, or make allocation
 * fail, to pin down when the old contents may be given up. Allocation failures are a setting
 * outside the strings, so tests that turn them on must turn them off again.
 */
#include "qo/vok/StringBase.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "qo/vok/Exception.h"
#include "qo/vok/osdep/Allocation.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace {

using exception::OutOfRange;
using exception::OutOfRange2;

// The expected file and line numbers are part of what is tested, so moving a throw in the tested
// sources means changing the numbers here.
const char* const kStringFile = "qo/vok/StringBase";
const char* const kSafeFile = "qo/vok/SafeInteger";

// Copies by length rather than up to the terminator, so a wrong length or a stray zero inside the
// text shows up in the comparison.
std::u16string Str(const WString& s) { return std::u16string(s.c_str(), s.length()); }
// Reduces a difference to -1, 0 or 1, since some comparisons promise just a sign: for -32 this is
// 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// An empty string may own no capacity at all, yet c_str() must still point at a readable
// terminator. A null source counts as empty text.
TEST(StringBase, DefaultIsEmptyWithTerminator) {
  const WString w;
  EXPECT_EQ(w.length(), 0u);
  EXPECT_TRUE(w.empty());
  ASSERT_NE(w.c_str(), nullptr);
  EXPECT_EQ(w.c_str()[0], 0);
  EXPECT_EQ(w.capacity(), 0u);
  const NString n(static_cast<const char*>(nullptr));
  EXPECT_STREQ(n.c_str(), "");
}

TEST(StringBase, ConstructionFormsHoldExactlyTheirCharacters) {
  const WChar text[] = u"hello";
  const WString a(text);
  const WString b(text, 3);
  // The pointer pair is half open: text + 1 up to but not including text + 4 gives "ell".
  const WString c(text + 1, text + 4);
  const WString d(4, u'x');
  const WString e(a);
  EXPECT_EQ(Str(a), u"hello");
  EXPECT_EQ(a.capacity(), 5u);
  EXPECT_EQ(Str(b), u"hel");
  EXPECT_EQ(b.capacity(), 3u);
  EXPECT_EQ(Str(c), u"ell");
  EXPECT_EQ(Str(d), u"xxxx");
  EXPECT_EQ(Str(e), u"hello");
  EXPECT_EQ(e.capacity(), 5u);
  // A copy has its own block, so changing or freeing one string leaves the other intact.
  EXPECT_NE(e.c_str(), a.c_str());
  EXPECT_EQ(b.c_str()[3], 0);
  const NString n("bytes", 4);
  EXPECT_STREQ(n.c_str(), "byte");
}

// The source array holds one character and a terminator, so the count has to be rejected before
// any copying. Adding one to 0xFFFFFFFF gives 2^32, and so does doubling 0x80000000; neither
// result fits in 32 bits. The two expected lines tell these failures apart.
TEST(StringBase, OverflowingCountsThrowBeforeReading) {
  const WChar one[] = u"a";
  EXPECT_THROW_AT(OutOfRange, WString(one, 0xFFFFFFFFu), kSafeFile, 125);
  EXPECT_THROW_AT(OutOfRange, WString(0x80000000u, u'a'), kSafeFile, 194);
  WString w(u"a");
  EXPECT_THROW_AT(OutOfRange, w.append(one, 0xFFFFFFFFu), kSafeFile, 125);
  EXPECT_THROW_AT(OutOfRange, w.reserve(0xFFFFFFFFu), kSafeFile, 125);
  EXPECT_THROW_AT(OutOfRange, w.reserve(0x80000000u), kSafeFile, 194);
  WString empty;
  // The doubling of the needed length overflows first.
  EXPECT_THROW_AT(OutOfRange, empty.append(one, 0x80000000u), kSafeFile, 194);
  // The rejected calls must leave both strings as they were, not half changed.
  EXPECT_EQ(Str(w), u"a");
  EXPECT_TRUE(empty.empty());
}

// Each pair carries two expected signs because the orders can disagree: "abc" against "ABD" is
// negative without case, as C comes before D, but positive exactly, as 'a' is greater than 'A'.
TEST(StringBase, ComparisonsTable) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int noCase;  // sign of compareNoCase
    int exact;   // sign of compare
  } const cases[] = {
      {u"Abc", u"aBC", 0, -1},
      {u"abc", u"abcd", -1, -1},
      {u"abc", u"ABD", -1, 1},
      {u"a", u"A", 0, 1},
      {u"", u"", 0, 0},
      {u"", u"a", -1, -1},
      // Letters fold to upper case: '_' and '[' lie between 'Z' and 'a'.
      {u"a", u"_", -1, 1},
      {u"[", u"b", 1, -1},
      {u"key_1", u"KEY_1", 0, 1},
      // Only a..z fold; other units compare by unsigned value.
      {u"\u00e9", u"\u00c9", 1, 1},
      {u"\u00e9", u"z", 1, 1},
      {u"\u8000", u"a", 1, 1},
  };
  for (const Case& c : cases) {
    // The narrowing copy is just for the failure message; units above 0xFF lose their high bits
    // there.
    SCOPED_TRACE(std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a)) + " / " +
                 std::string(c.b, c.b + std::char_traits<char16_t>::length(c.b)));
    const WString a(c.a), b(c.b);
    EXPECT_EQ(Sign(a.compareNoCase(b)), c.noCase);
    EXPECT_EQ(Sign(a.compareNoCase(c.b)), c.noCase);
    EXPECT_EQ(Sign(CompareNoCase(c.a, c.b)), c.noCase);
    // The range form gets its ends from pointers, the forms above from a stored length or a
    // terminator; all must agree.
    EXPECT_EQ(Sign(CompareNoCaseRange(a.begin(), a.end(), b.begin(), b.end())), c.noCase);
    EXPECT_EQ(Sign(a.compare(b)), c.exact);
    EXPECT_EQ(Sign(a.compare(c.b)), c.exact);
    // The operators follow compareNoCase, not compare: "Abc" == "aBC" holds although their exact
    // comparison is negative.
    EXPECT_EQ(a == b, c.noCase == 0);
    EXPECT_EQ(a != b, c.noCase != 0);
    EXPECT_EQ(a == c.b, c.noCase == 0);
    EXPECT_EQ(a < b, c.noCase < 0);
  }
}

// Texts longer than the eight bytes compared at once, changed at every
// place: the result is the difference of the first differing folded units,
// else of the lengths.
template <class CharT>
int FoldedReference(const std::basic_string<CharT>& a, const std::basic_string<CharT>& b) {
  // Walks one unit at a time, so it can serve as the yardstick for a comparison that takes several
  // units at once.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int ua = static_cast<int>(FoldCase(a[i]));
    const int ub = static_cast<int>(FoldCase(b[i]));
    if (ua != ub) return ua - ub;
  }
  // Reached when one text is a prefix of the other: 12 units against 29 gives -17.
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Builds three variants for each position of the base text: one equal apart from case, one with a
// differing unit, and one cut off there. That moves the first difference through every offset
// within an eight-byte step and into the tail left after the last full step.
template <class CharT>
void ExpectNoCaseComparisonsOfLongTexts(const std::basic_string<CharT>& base) {
  std::vector<std::basic_string<CharT>> others;
  for (size_t i = 0; i < base.size(); ++i) {
    std::basic_string<CharT> other = base;
    other[i] = static_cast<CharT>(other[i] >= 'a' && other[i] <= 'z' ? other[i] - 32 : other[i]);
    others.push_back(other);  // the same ignoring case
    // The unit is already in upper case here, so adding one gives a real difference: 'e' became
    // 'E' and now becomes 'F', one above the folded base.
    other[i] = static_cast<CharT>(other[i] + 1);
    others.push_back(other);
    others.push_back(base.substr(0, i));
  }
  for (const std::basic_string<CharT>& other : others) {
    for (int order = 0; order < 2; ++order) {
      const std::basic_string<CharT>& a = order == 0 ? base : other;
      const std::basic_string<CharT>& b = order == 0 ? other : base;
      const int expected = FoldedReference(a, b);
      SCOPED_TRACE(testing::Message() << "length " << b.size() << ", expected " << expected);
      // The range form must return the exact difference, while the terminated form below is held
      // just to its sign.
      EXPECT_EQ(CompareNoCaseRange(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()),
                expected);
      EXPECT_EQ(Sign(CompareNoCase(a.c_str(), b.c_str())), Sign(expected));
    }
  }
}

TEST(StringBase, NoCaseComparisonsOfLongTexts) {
  ExpectNoCaseComparisonsOfLongTexts(std::u16string(u"Vendor.Product.Assembly000123"));
  // Eight bytes hold eight narrow characters but four wide ones, so the two runs place the step
  // boundaries differently.
  ExpectNoCaseComparisonsOfLongTexts(std::string("Vendor.Product.Assembly000123"));
  const WString a(u"Vendor.Product.Assembly000123");
  EXPECT_EQ(a.compareNoCase(u"VENDOR.PRODUCT.ASSEMBLY000123"), 0);
  EXPECT_LT(a.compareNoCase(u"vendor.product.assembly000124"), 0);
  EXPECT_GT(a.compareNoCase(u"vendor.product.assembly00012"), 0);
  EXPECT_LT(a.compareNoCase(u"vendor.product.assembly0001230"), 0);
}

// The casts choose the overload, as a bare nullptr would fit both the narrow and the wide pointer.
TEST(StringBase, NullComparesAsEmpty) {
  const WString empty, a(u"a");
  EXPECT_EQ(empty.compareNoCase(static_cast<const WChar*>(nullptr)), 0);
  EXPECT_GT(a.compareNoCase(static_cast<const WChar*>(nullptr)), 0);
  EXPECT_EQ(empty.compare(static_cast<const WChar*>(nullptr)), 0);
  EXPECT_EQ(CompareNoCase<WChar>(nullptr, u""), 0);
  EXPECT_LT(CompareNoCase<char>(nullptr, "a"), 0);
}

// Where char is signed, 0xE9 is negative and would sort before 'z'. Compared as unsigned bytes it
// is 233, above the folded 'Z' at 90.
TEST(StringBase, NarrowNoCaseUsesUnsignedBytes) {
  EXPECT_EQ(CompareNoCase("Config", "CONFIG"), 0);
  EXPECT_GT(CompareNoCase("\xe9", "z"), 0);
  EXPECT_LT(CompareNoCase("a", "_"), 0);
  EXPECT_EQ(CompareNoCase("abc", "ABD"), 'C' - 'D');
  const char x[] = "ABCx";
  const char y[] = "abc";
  // Length decides after three equal folded characters: 4 against 3. Ending the first range at x +
  // 3 makes the two equal, although "ABCx" goes on behind it.
  EXPECT_GT(CompareNoCaseRange(x, x + 4, y, y + 3), 0);
  EXPECT_EQ(CompareNoCaseRange(x, x + 3, y, y + 3), 0);
}

// std::map orders its keys with operator<, which ignores case. The second assignment therefore
// finds the first entry and replaces its value, while the key keeps the spelling it was inserted
// with.
TEST(StringBase, MapsKeyedByWideStringsIgnoreCase) {
  std::map<WString, int> m;
  m[WString(u"Assembly.One")] = 1;
  m[WString(u"ASSEMBLY.ONE")] = 2;
  m[WString(u"assembly_two")] = 3;
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m[WString(u"assembly.one")], 2);
  // '.' < '_' after upper-case folding, so the order is fixed.
  EXPECT_EQ(Str(m.begin()->first), u"Assembly.One");
}

// find looks forward from pos and rfind backward, both including pos itself. With dots at 1 and 3,
// starting at 2 gives 3 forward and 1 backward. A start at or past the end finds nothing forward,
// but backward it means the last character.
TEST(StringBase, FindAndRfindTable) {
  const WString s(u"a.b.c");
  struct Case {
    WChar ch;
    u32 pos;
    u32 find;
    u32 rfind;
  } const cases[] = {
      {u'.', 0, 1, WString::npos}, {u'.', 2, 3, 1},        {u'.', 5, WString::npos, 3},
      {u'.', WString::npos, WString::npos, 3},              {u'a', 0, 0, 0},
      {u'x', 0, WString::npos, WString::npos},              {u'c', 4, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(s.find(c.ch, c.pos), c.find);
    EXPECT_EQ(s.rfind(c.ch, c.pos), c.rfind);
  }
  // The empty string has no last index to start from: length minus one would wrap around.
  EXPECT_EQ(WString().rfind(u'a', WString::npos), WString::npos);
  EXPECT_EQ(WString().find(u'a', 0), WString::npos);
}

// Here pos limits where a match may start, not where it ends: "bc" is found at 4 from 4 though it
// reaches index 5. An empty needle matches at the smaller of pos and the length, so 99 gives 6.
// Unlike the operators, this search respects case.
TEST(StringBase, RfindSubstringTable) {
  const WString s(u"abcabc");
  struct Case {
    const char16_t* needle;
    u32 pos;
    u32 result;
  } const cases[] = {
      {u"abc", WString::npos, 3}, {u"abc", 2, 0},  {u"ABC", WString::npos, WString::npos},
      {u"", 4, 4},                {u"", 99, 6},    {u"abcabcx", WString::npos, WString::npos},
      {u"c", 0, WString::npos},   {u"bc", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(s.rfind(WString(c.needle), c.pos), c.result);
  }
}

// A count beyond the end is cut to what is there: 99 from position 4 removes two characters.
// Position 6, equal to the length, is valid and removes nothing. Passing false keeps the block,
// hence the unchanged capacity.
TEST(StringBase, EraseTable) {
  struct Case {
    u32 pos;
    u32 n;
    const char16_t* result;
  } const cases[] = {
      {0, 2, u"cdef"}, {2, 2, u"abef"}, {4, 99, u"abcd"}, {6, 5, u"abcdef"},
      {0, WString::npos, u""}, {1, 0, u"abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    WString s(u"abcdef");
    s.erase(c.pos, c.n, false);
    EXPECT_EQ(Str(s), c.result);
    EXPECT_EQ(s.c_str()[s.length()], 0);
    EXPECT_EQ(s.capacity(), 6u);
  }
}

// Written as try and catch because the message and error code are checked too. Position 4 is the
// first invalid one for a length of 3.
TEST(StringBase, EraseBeyondEndThrowsAndLeavesString) {
  WString s(u"abc");
  try {
    s.erase(4, 1, false);
    FAIL() << "did not throw";
  } catch (const OutOfRange2& e) {
    EXPECT_STREQ(e.what(), "Out of range: String offset out of range");
    EXPECT_STREQ(e.getFile(), kStringFile);
    EXPECT_EQ(e.getLine(), 1390u);
    EXPECT_EQ(e.getErrorCode(), 0x8ABC7007u);
  }
  EXPECT_EQ(Str(s), u"abc");
}

TEST(StringBase, EraseWithShrinkRefits) {
  WString s(u"0123456789");
  // Three characters remain in a block of ten, and 10 is more than twice 3, so the block is
  // refitted to exactly 3.
  s.erase(1, 7, true);
  EXPECT_EQ(Str(s), u"089");
  EXPECT_EQ(s.capacity(), 3u);
  s.erase(0, 1, true);  // 2 of 3: the block stays
  EXPECT_EQ(Str(s), u"89");
  EXPECT_EQ(s.capacity(), 3u);

  // A refit that memory refuses keeps the block; the erase stands.
  WString t(u"0123456789");
  // The failure is in force for the erase alone. Since shrinking just saves memory, a refused
  // refit must not surface as an exception.
  osdep::SetAllocationFailures(0, 1);
  t.erase(1, 7, true);
  osdep::SetAllocationFailures(0, 0);
  EXPECT_EQ(Str(t), u"089");
  EXPECT_EQ(t.capacity(), 10u);
}

// The count is cut to the tail, but start plus count must fit in 32 bits: 1 + 0xFFFFFFFE still
// does, 2 + 0xFFFFFFFE does not. A start equal to the length gives an empty string, one beyond it
// throws.
TEST(StringBase, Substr) {
  const WString s(u"abcdef");
  EXPECT_EQ(Str(s.substr(2, 3)), u"cde");
  EXPECT_EQ(Str(s.substr(2, 99)), u"cdef");
  EXPECT_EQ(Str(s.substr(2)), u"cdef");
  EXPECT_EQ(Str(s.substr(6, 1)), u"");
  EXPECT_EQ(Str(s.substr(1, 0xFFFFFFFEu)), u"bcdef");
  EXPECT_THROW_AT(OutOfRange, s.substr(2, 0xFFFFFFFEu), kSafeFile, 125);
  EXPECT_THROW_AT(OutOfRange2, s.substr(7, 1), kStringFile, 1390);
}

// Growing reserves twice the needed length, so repeated appends seldom move the block: 3 needed
// gives 6, which also holds the next three, and the seventh character gives 14.
TEST(StringBase, AppendGrowsToTwiceTheNeed) {
  WString s;
  s.append(u"abc", 3);
  EXPECT_EQ(s.capacity(), 6u);
  s.append(u"def");
  EXPECT_EQ(s.capacity(), 6u);
  s.append(1, u'g');
  EXPECT_EQ(s.capacity(), 14u);
  EXPECT_EQ(Str(s), u"abcdefg");
  s.append(static_cast<const WChar*>(nullptr));
  s.append(u"", 0);
  EXPECT_EQ(Str(s), u"abcdefg");
  NString n("ab");
  n.append("cd");
  EXPECT_STREQ(n.c_str(), "abcd");
  EXPECT_EQ(n.capacity(), 8u);
}

// The one-number form takes everything from that position, so 4 picks "bc" out of "abcabc"; the
// two-number form takes a position and a count.
TEST(StringBase, AppendToItselfDoubles) {
  WString s(u"abc");
  s.append(s);
  EXPECT_EQ(Str(s), u"abcabc");
  s.append(s, 4);
  EXPECT_EQ(Str(s), u"abcabcbc");
  s.append(s, 1, 2);
  EXPECT_EQ(Str(s), u"abcabcbcbc");
}

// A source anywhere in the string's own block stays valid while the block
// moves (the sanitizer build reads freed memory otherwise).
TEST(StringBase, AppendFromInsideOwnBlockSurvivesGrowth) {
  // The block is built with capacity 6, and even offset 5 needs 7, so every pass forces the block
  // to move.
  for (u32 offset = 0; offset < 6; ++offset) {
    SCOPED_TRACE(offset);
    WString s(u"abcdef");
    std::u16string want = u"abcdef" + std::u16string(u"abcdef").substr(offset);
    s.append(s.c_str() + offset, 6 - offset);
    EXPECT_EQ(Str(s), want);
  }
  NString n("0123456789");
  n.append(n.c_str() + 5, 5);
  EXPECT_STREQ(n.c_str(), "012345678956789");
}

// Position 3 equals the source's length and appends nothing; 4 lies past it and throws.
TEST(StringBase, AppendPositionBeyondSourceThrows) {
  WString s(u"x");
  const WString t(u"abc");
  EXPECT_THROW_AT(OutOfRange2, s.append(t, 4), kStringFile, 1390);
  s.append(t, 3);
  EXPECT_EQ(Str(s), u"x");
}

// For 60 characters the block of 100 stays, as 100 is within twice the length; for 3 it is
// replaced by an exact one. Assign also grows to the exact length, without append's doubling.
TEST(StringBase, AssignKeepsCapacityWithinTwiceTheLength) {
  WString s(100, u'z');
  const WChar* block = s.c_str();
  s.assign(std::u16string(60, u'y').c_str(), 60);
  EXPECT_EQ(s.c_str(), block);
  EXPECT_EQ(s.capacity(), 100u);
  EXPECT_EQ(s.length(), 60u);
  s.assign(u"abc", 3);
  EXPECT_EQ(s.capacity(), 3u);
  EXPECT_EQ(Str(s), u"abc");
  s = u"a much longer text";
  EXPECT_EQ(s.capacity(), s.length());
  s = static_cast<const WChar*>(nullptr);
  EXPECT_TRUE(s.empty());
}

// Source and destination overlap in the same block: with offset 2 and count 3, "cde" has to move
// down to the front without being overwritten on the way. Offset 6 points at the terminator.
TEST(StringBase, AssignFromInsideOwnBlock) {
  struct Case {
    u32 offset;
    u32 n;
    const char16_t* result;
  } const cases[] = {{0, 6, u"abcdef"}, {0, 3, u"abc"}, {2, 3, u"cde"}, {5, 1, u"f"}, {6, 0, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    WString s(u"abcdef");
    s.assign(s.c_str() + c.offset, c.n);
    EXPECT_EQ(Str(s), c.result);
  }
  // The block shrinks while the source is in it.
  WString big(100, u'a');
  // The mark at 97 lands in the middle of the copied range 96 to 98, so reading the source from a
  // freed or shifted block would show.
  big[97] = u'x';
  big.assign(big.c_str() + 96, 3);
  EXPECT_EQ(Str(big), u"axa");
  EXPECT_EQ(big.capacity(), 3u);
  WString self(u"same");
  self = self;
  EXPECT_EQ(Str(self), u"same");
}

// The smaller block has to be obtained before the old one is changed or released. The mark at 96
// would turn up at index 0 if the characters were moved to the front before the allocation failed.
TEST(StringBase, FailedAssignFromInsideOwnBlockKeepsTheContents) {
  WString big(100, u'a');
  big[96] = u'x';
  const std::u16string before = Str(big);
  osdep::SetAllocationFailures(0, 1);
  EXPECT_THROW(big.assign(big.c_str() + 96, 3), std::bad_alloc);
  osdep::SetAllocationFailures(0, 0);
  EXPECT_EQ(Str(big), before);
  EXPECT_EQ(big.capacity(), 100u);
}

TEST(StringBase, ReserveFollowsTheCapacityPolicy) {
  WString s(u"abcd");
  s.reserve(8);  // more than the capacity: exactly 8
  EXPECT_EQ(s.capacity(), 8u);
  s.reserve(5);  // 5 <= 8 <= 10: stays
  EXPECT_EQ(s.capacity(), 8u);
  s.reserve(3);  // 8 > 6: refitted, contents cut
  EXPECT_EQ(s.capacity(), 3u);
  EXPECT_EQ(Str(s), u"abc");
  s.reserve(10);
  s.setLength(0);
  // Filling a string in place: reserve room, write through begin(), then set the length. setLength
  // must not clear what was written, and it may go up to the capacity, so 11 is refused for a
  // block of 10.
  s.begin()[0] = u'q';
  s.setLength(1);
  EXPECT_EQ(Str(s), u"q");
  EXPECT_THROW_AT(OutOfRange2, s.setLength(11), kStringFile, 1390);
}

// The sum gets a block of exactly 3 + 2 units, not the doubled room that append would reserve.
TEST(StringBase, ConcatenationIsExact) {
  const WString a(u"abc"), b(u"de");
  const WString c = a + b;
  EXPECT_EQ(Str(c), u"abcde");
  EXPECT_EQ(c.capacity(), 5u);
  EXPECT_EQ((WString() + WString()).length(), 0u);
  EXPECT_STREQ((NString("x") + NString("y")).c_str(), "xy");
}

// Swap trades the blocks without copying characters, so pointers into them stay valid but belong
// to the other string afterwards.
TEST(StringBase, SwapExchangesBlocks) {
  WString a(u"one"), b(u"three");
  const WChar* pa = a.c_str();
  a.swap(b);
  EXPECT_EQ(b.c_str(), pa);
  EXPECT_EQ(Str(a), u"three");
  EXPECT_EQ(Str(b), u"one");
}

// Without the controller's conversion functions bytes and units map 1:1.
TEST(StringBase, ConvertingMembersUseThePlainConversion) {
  const WString fromBytes("A\xE9");
  EXPECT_EQ(Str(fromBytes), u"A\u00e9");
  EXPECT_EQ(fromBytes.capacity(), 2u);
  EXPECT_EQ(Str(WString("abcdef", 3)), u"abc");
  EXPECT_EQ(Str(WString(NString("xyz"))), u"xyz");
  EXPECT_TRUE(WString(static_cast<const char*>(nullptr)).empty());
  // The euro sign does not fit in one byte and becomes a question mark, so this direction can lose
  // text.
  EXPECT_STREQ(NString(u"A\u20ac").c_str(), "A?");
  EXPECT_STREQ(NString(WString(u"ok")).c_str(), "ok");
  WString w(u"old");
  w = "new";
  EXPECT_EQ(Str(w), u"new");
  w.assign("abcdef", 2);
  EXPECT_EQ(Str(w), u"ab");
  w = static_cast<const char*>(nullptr);
  EXPECT_TRUE(w.empty());
}

}  // namespace
}  // namespace vok
}  // namespace qo

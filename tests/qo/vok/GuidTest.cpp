/*
 * Exercises the conversions of a Guid between its text form, its numeric fields and two 16-byte
 * layouts, together with comparison and the small reading helpers. Text enters through the
 * constructor, which throws BadGuidString when it is malformed, and toString gives it back in
 * upper case. The readers share a moving pointer and an ok flag, and once the flag is clear the
 * pointer stays put.
 */
#include "qo/vok/Guid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qo/vok/Exception.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace {

using exception::BadGuidString;

// Cuts each character to one byte, which loses nothing for the ASCII texts used here.
std::string Narrow(const WString& w) {
  std::string s;
  for (WChar c : w) s.push_back(static_cast<char>(c));
  return s;
}

TEST(Guid, TextFormShowsTheNumbersOnEveryHost) {
  const Guid g(WString(u"{dd3bebd7-191f-4b53-9cef-92ff71015414}"));
  EXPECT_EQ(g.Data1, 0xDD3BEBD7u);
  EXPECT_EQ(g.Data2, 0x191Fu);
  EXPECT_EQ(g.Data3, 0x4B53u);
  const u8 data4[8] = {0x9C, 0xEF, 0x92, 0xFF, 0x71, 0x01, 0x54, 0x14};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g.Data4[i], data4[i]) << i;
  // The old contents show that toString replaces its argument rather than appending to it.
  WString text(u"overwritten");
  g.toString(text);
  EXPECT_EQ(Narrow(text), "{DD3BEBD7-191F-4B53-9CEF-92FF71015414}");

  _GUID small = {0x1, 0x2, 0x3, {0, 0x0A, 0xB0, 0, 0, 0, 0, 0xFF}};
  EXPECT_EQ(Narrow(Guid(small).toString()), "{00000001-0002-0003-000A-B000000000FF}");
}

TEST(Guid, AllZeroText) {
  const Guid zero(WString(u"{00000000-0000-0000-0000-000000000000}"));
  EXPECT_EQ(zero.Data1, 0u);
  EXPECT_EQ(zero.Data2, 0u);
  EXPECT_EQ(zero.Data3, 0u);
  for (u8 b : zero.Data4) EXPECT_EQ(b, 0);
  _GUID plain = {};
  EXPECT_TRUE(zero == Guid(plain));
}

TEST(Guid, BadTextThrowsWithTheLineOfTheFault) {
  struct Case {
    const char16_t* text;
    u32 line;
  } const cases[] = {
      {u"{DD3BEBD7-191F-4B53-9CEF-92FF7101541}", 228},    // 37
      {u"{DD3BEBD7-191F-4B53-9CEF-92FF710154145}", 228},  // 39
      {u"", 228},
      {u"{DD3BEBD7-191F-4B53-9CEF-92FF71015414)", 251},
      {u"(DD3BEBD7-191F-4B53-9CEF-92FF71015414}", 251},
      {u"{DD3BEBD7-191F-4B53-9CEF-92FF7101541G}", 251},
      {u"{DD3BEBD7+191F-4B53-9CEF-92FF71015414}", 251},
      {u"{DD3BEBD7-191F-4B53-9CEF92-FF71015414}", 251},
      {u"{ DD3BEBD-191F-4B53-9CEF-92FF71015414}", 251},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(WString(c.text)));
    EXPECT_THROW_AT(BadGuidString, Guid g{WString(c.text)}, "qo/vok/Guid", c.line);
  }
  try {
    Guid g{WString(u"x")};
  } catch (const BadGuidString& e) {
    EXPECT_STREQ(e.what(), "Badly formatted Guid string.");
    EXPECT_EQ(e.getErrorCode(), 0x8ABC7032u);
  }
}

// Default construction yields a new value each time, not a zero Guid.
TEST(Guid, DefaultValuesAreFresh) {
  const Guid a;
  const Guid b;
  EXPECT_TRUE(a != b);
  Guid c(a);
  EXPECT_TRUE(c == a);
  c = b;
  EXPECT_TRUE(c == b);
}

TEST(Guid, SameGuidTellsApartEveryField) {
  const _GUID base = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_TRUE(SameGuid(base, base));
  _GUID other = base;
  other.Data1 ^= 0x80000000u;
  EXPECT_FALSE(SameGuid(base, other));
  other = base;
  other.Data3 ^= 1;
  EXPECT_FALSE(SameGuid(base, other));
  other = base;
  other.Data4[7] ^= 1;
  EXPECT_FALSE(SameGuid(base, other));
}

TEST(Guid, AppendCharWritesTwoUpperCaseDigits) {
  WString s(u"x");
  for (u8 b : {0x00, 0x0F, 0xAB, 0xF0, 0xFF}) AppendChar(s, b);
  EXPECT_EQ(Narrow(s), "x000FABF0FF");
}

TEST(Guid, ReadersStopOnceTheFlagIsClear) {
  const WString text(u"1aZ-");
  const WChar* p = text.begin();
  bool ok = true;
  EXPECT_EQ(ReadHexField(p, text.end(), 2, ok), 0x1Au);
  EXPECT_TRUE(ok);
  // 'Z' is no hex digit. The 0 returned is also a valid digit, so only the flag tells the two
  // apart.
  EXPECT_EQ(ReadHexDigit(p, text.end(), ok), 0u);
  EXPECT_FALSE(ok);
  const WChar* stopped = p;
  ExpectChar(p, text.end(), u'Z', ok);  // would match, but the flag is clear
  EXPECT_EQ(p, stopped);

  ok = true;
  const WChar* q = text.end();
  ExpectChar(q, text.end(), u'-', ok);  // the end of the text
  EXPECT_FALSE(ok);
}

// The two layouts differ in the first three fields, whose bytes are reversed: 0xDD3BEBD7 is stored
// as D7 EB 3B DD in one and DD 3B EB D7 in the other. Data4 is a byte array and is the same in
// both.
TEST(Guid, ByteOrderForms) {
  const Guid g(WString(u"{DD3BEBD7-191F-4B53-9CEF-92FF71015414}"));
  u8 le[16];
  u8 be[16];
  StoreGuidLE(le, g);
  StoreGuidBE(be, g);
  EXPECT_EQ(std::vector<u8>(le, le + 8), (std::vector<u8>{0xD7, 0xEB, 0x3B, 0xDD, 0x1F, 0x19, 0x53, 0x4B}));
  EXPECT_EQ(std::vector<u8>(be, be + 8), (std::vector<u8>{0xDD, 0x3B, 0xEB, 0xD7, 0x19, 0x1F, 0x4B, 0x53}));
  EXPECT_EQ(std::vector<u8>(be + 8, be + 16), std::vector<u8>(le + 8, le + 16));
  EXPECT_TRUE(Guid(LoadGuidLE(le)) == g);
  EXPECT_TRUE(Guid(LoadGuidBE(be)) == g);
}

}  // namespace
}  // namespace vok
}  // namespace qo

/*
 * Checks what changeType makes of a value when it moves from one type code to another, above all
 * the text it yields. Ansi and Unicode convert their argument and read the text back, while
 * Double, Bool and U64 build the inputs. The fixture compares the number of live value objects
 * before and after each test, so a conversion that fails to release a replaced object fails the
 * test even when its result is right.
 */
#include "orvel/qmstatic/VarDataText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/vardata/VarDataControl.h"
#include "platform/vardata/VarDataGuts.h"
#include "qo/vok/osdep/AbsTimeToString.h"

using qo::vok::NString;
using qo::vok::WString;

namespace {

class VarDataTextTest : public ::testing::Test {
 protected:
  // The count is a baseline rather than zero, so objects that exist before the test are not held
  // against it. TearDown runs after the test body has destroyed its locals.
  void SetUp() override { live_ = platform::liveVarDataObjects(); }
  void TearDown() override { EXPECT_EQ(platform::liveVarDataObjects(), live_) << "value objects leaked"; }

 private:
  uint32_t live_ = 0;
};

// Takes its argument by value, so changeType replaces the parameter and not the caller's variable.
// DictionaryText relies on this when it passes the same dict to Unicode and then to Ansi.
std::string Ansi(VarData v) {
  changeType(v, VAR_ANSI);
  EXPECT_EQ(v.getTypeCode(), VAR_ANSI);
  const NString s = v.toAStr();
  return std::string(s.begin(), s.end());
}

std::u16string Unicode(VarData v) {
  changeType(v, VAR_UNICODE);
  EXPECT_EQ(v.getTypeCode(), VAR_UNICODE);
  const WString s = v.toWStr();
  return std::u16string(s.begin(), s.end());
}

VarData Double(double d, uint32_t format = 0) {
  VarData v;
  v.setDouble(d);
  v.setDisplayFormat(format);
  return v;
}

VarData Bool(bool b) {
  VarData v;
  v.setBool(b);
  return v;
}

VarData U64(uint64_t n) {
  VarData v;
  v.setU64(n);
  return v;
}

// With kVarDisplayHex the fraction is dropped and the number held within 32 bits: 16.99 gives
// 0x10, -5 gives 0 and 5e12 gives 0xFFFFFFFF. A 64-bit value turns into hex without a display
// format, whereas a 32-bit one has no text form and ends up empty.
TEST_F(VarDataTextTest, TextFormsByKind) {
  const struct {
    const char* name;
    // A factory, because each case is converted twice and both conversions must start from a fresh
    // value.
    std::function<VarData()> make;
    const char* text;
  } cases[] = {
      {"true", [] { return Bool(true); }, "on"},
      {"false", [] { return Bool(false); }, "off"},
      {"hex 255", [] { return Double(255.0, kVarDisplayHex); }, "0x000000FF"},
      {"hex negative", [] { return Double(-5.0, kVarDisplayHex); }, "0x00000000"},
      {"hex too large", [] { return Double(5e12, kVarDisplayHex); }, "0xFFFFFFFF"},
      {"hex rounds down", [] { return Double(16.99, kVarDisplayHex); }, "0x00000010"},
      {"general 0.5", [] { return Double(0.5); }, "0.5"},
      {"general 1e20", [] { return Double(1e20); }, "1E+20"},
      {"other display format", [] { return Double(2.5, 3); }, "2.5"},
      {"u64 one", [] { return U64(1); }, "0x0000000000000001"},
      {"u64 high", [] { return U64(0xFEDCBA9876543210ull); }, "0xFEDCBA9876543210"},
      {"32-bit number", [] { VarData v; v.setU32(7); return v; }, ""},
      {"empty", [] { return VarData(); }, ""},
      {"seconds", [] { return VarData(qo::vok::RelTime(90.5)); }, "90.5"},
      {"raw bytes", [] { const uint8_t b[] = {'h', 'i'}; return VarData(b, 2); }, "hi"},
      {"raw without bytes", [] { return VarData(static_cast<const uint8_t*>(nullptr), 0); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ansi(c.make()), c.text);
    const std::string narrow(c.text);
    EXPECT_EQ(Unicode(c.make()), std::u16string(narrow.begin(), narrow.end()));
  }
}

TEST_F(VarDataTextTest, TextsCrossBetweenNarrowAndWide) {
  EXPECT_EQ(Unicode(VarData("abc")), u"abc");
  EXPECT_EQ(Ansi(VarData(u"xyz")), "xyz");
  // A text of its own kind stays as it is.
  EXPECT_EQ(Ansi(VarData("keep")), "keep");
  EXPECT_EQ(Unicode(VarData(u"keep")), u"keep");
}

TEST_F(VarDataTextTest, TextsAndByteBlocks) {
  VarData v("bytes");
  changeType(v, VAR_RAW);
  ASSERT_EQ(v.getTypeCode(), VAR_RAW);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(v.getRawBytes(data, size), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "bytes");  // no terminator

  VarData w(u"wide");
  changeType(w, VAR_RAW);
  // One byte per character, so the four characters give 4 bytes and not 8. The way back to text
  // widens them again.
  EXPECT_EQ(w.size(), 4u);
  EXPECT_EQ(Unicode(w), u"wide");

  // A number has no byte form: the code becomes VAR_RAW but no object stands behind it, so getGuts
  // can be null for that code.
  VarData number = Double(1.0);
  changeType(number, VAR_RAW);
  EXPECT_EQ(number.getTypeCode(), VAR_RAW);
  EXPECT_EQ(number.getGuts(), nullptr);
}

TEST_F(VarDataTextTest, DictionaryText) {
  VarData dict;
  dict.makeDictionary();
  dict.setItem(VarData("k"), VarData("v"));
  IVarDataDictionary* guts = static_cast<IVarDataDictionary*>(dict.getGuts());
  // The expected text comes from the dictionary itself, which ties changeType to GetText without
  // fixing the format. The caller owns the returned buffer and frees it once it is copied.
  qo::vok::WChar* expected = guts->GetText();
  const std::u16string text(expected);
  std::free(expected);
  EXPECT_EQ(Unicode(dict), text);
  EXPECT_EQ(Ansi(dict), std::string(text.begin(), text.end()));
}

TEST_F(VarDataTextTest, AbsoluteTimeAsLocalTextWithMilliseconds) {
  const qo::vok::AbsTime time(static_cast<int64_t>(3000000000LL));
  WString expected;
  // Local time depends on the host's zone, so the expected text is computed here. The check that
  // it is not empty keeps two empty texts from passing as equal.
  qo::vok::osdep::AbsTimeToString(expected, time, nullptr, nullptr, 3, 1, false, nullptr, 0);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Unicode(VarData(time)), std::u16string(expected.begin(), expected.end()));
  EXPECT_EQ(Ansi(VarData(time)), std::string(expected.begin(), expected.end()));
}

TEST_F(VarDataTextTest, NumbersAndTimes) {
  VarData v("2.5");
  changeType(v, VAR_DOUBLE);
  double d = 0;
  EXPECT_TRUE(v.getDouble(d));
  EXPECT_EQ(d, 2.5);
  changeType(v, VAR_BOOL);
  EXPECT_EQ(v.getTypeCode(), VAR_BOOL);
  EXPECT_TRUE(v.toBool());

  VarData seconds = Double(3.5);
  changeType(seconds, VAR_ABSTIME);
  ASSERT_EQ(seconds.getTypeCode(), VAR_ABSTIME);
  VarData::Fixed t(0);
  static_cast<IVarDataTime*>(seconds.getGuts())->GetTime(&t);
  EXPECT_TRUE(t == VarData::Fixed(3.5));
  changeType(seconds, VAR_SECONDS);
  EXPECT_EQ(seconds.getTypeCode(), VAR_SECONDS);
  EXPECT_EQ(seconds.toDouble(), 3.5);
}

TEST_F(VarDataTextTest, ContainersAndOtherCodes) {
  VarData v("old");
  changeType(v, VAR_DICTIONARY);
  EXPECT_EQ(v.getTypeCode(), VAR_DICTIONARY);
  EXPECT_EQ(v.size(), 0u);

  changeType(v, VAR_VECTOR);
  EXPECT_EQ(v.getTypeCode(), VAR_VECTOR);
  EXPECT_EQ(v.getGuts(), nullptr);

  VarData n = Double(4.0);
  // The code changes but the number is not carried over: 4.0 becomes 0. Starting u at 9 shows that
  // getU32 wrote the zero.
  changeType(n, VAR_U32);
  uint32_t u = 9;
  EXPECT_TRUE(n.getU32(u));
  EXPECT_EQ(u, 0u);
  changeType(n, VAR_U64);
  uint64_t w = 9;
  EXPECT_TRUE(n.getU64(w));
  EXPECT_EQ(w, 0u);
}

TEST_F(VarDataTextTest, FlexDataWrapsAndUnwraps) {
  VarData v = Double(6.0);
  changeType(v, VAR_FLEXDATA);
  ASSERT_EQ(v.getTypeCode(), VAR_FLEXDATA);
  EXPECT_EQ(v.toDouble(), 6.0);
  // The wrapped value already has the wanted code.
  changeType(v, VAR_DOUBLE);
  double d = 0;
  EXPECT_TRUE(v.getDouble(d));
  EXPECT_EQ(d, 6.0);

  VarData text("t");
  changeType(text, VAR_FLEXDATA);
  EXPECT_EQ(Unicode(text), u"t");  // unwrapped, then converted
}

TEST_F(VarDataTextTest, HexHelpersPadToFullWidth) {
  EXPECT_STREQ(FormatHex32(0).c_str(), "0x00000000");
  EXPECT_STREQ(FormatHex32(0xABCDEF).c_str(), "0x00ABCDEF");
  EXPECT_STREQ(FormatHex32(0xFFFFFFFFu).c_str(), "0xFFFFFFFF");
  EXPECT_EQ(FormatHex32W(0x10), WString(u"0x00000010"));
  EXPECT_STREQ(FormatHex64(0x1234).c_str(), "0x0000000000001234");
  EXPECT_EQ(FormatHex64W(0xFFFFFFFFFFFFFFFFull), WString(u"0xFFFFFFFFFFFFFFFF"));
}

}  // namespace

/*
 * Checks the helpers behind number and text conversion: stream setup for floating-point output,
 * the shared default locale, and the ordering of 16-bit text. The stream tests write a value after
 * the setup call and compare the characters that come out.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "qo/vok/osdep/CompareWideText.h"
#include "qo/vok/osdep/DefaultSystemLocale.h"
#include "qo/vok/osdep/FloatToString.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

TEST(FloatStream, NotationAndPrecision) {
  std::ostringstream fixed;
  // A null locale name is accepted. The flag picks scientific or fixed notation, and the precision
  // counts digits after the point, so 1.5 with 3 gives 1.500.
  PrepareFloatStream(nullptr, false, 3, fixed);
  fixed << 1.5;
  EXPECT_EQ(fixed.str(), "1.500");
  std::ostringstream scientific;
  PrepareFloatStream("C", true, 2, scientific);
  scientific << 1234.5;
  EXPECT_EQ(scientific.str(), "1.23e+03");
  std::wostringstream wide;
  PrepareFloatStream("C", false, 0, wide);
  wide << 2.0;
  EXPECT_EQ(wide.str(), L"2");
  std::ostringstream s;
  // A negative precision is refused with an exception rather than passed on to the stream.
  EXPECT_THROW_AT(exception::UnableToConvert, PrepareFloatStream(nullptr, false, -1, s),
                  "qo/vok/osdep/FloatToString", 51);
}

TEST(FloatStream, ImbueReachesTheBuffer) {
  std::ostringstream s;
  ImbueStream("C", s);
  EXPECT_EQ(s.getloc().name(), "C");
  // The buffer holds a locale of its own, so it is checked apart from the stream's.
  EXPECT_EQ(s.rdbuf()->getloc().name(), "C");
}

TEST(DefaultSystemLocale, CopiesShareTheLocale) {
  std::locale copy;
  CopyDefaultSystemLocale(copy);
  EXPECT_TRUE(copy == GetDefaultSystemLocale());
  // The native locale, or "C" where the environment names one that is not
  // installed.
  std::string native = "C";
  try {
    native = std::locale("").name();
  } catch (const std::exception&) {
  }
  EXPECT_EQ(GetDefaultSystemLocale().name(), native);
}

TEST(CompareWideText, Order) {
  // Null counts as empty text.
  EXPECT_EQ(CompareWideText(nullptr, u""), 0);
  EXPECT_EQ(CompareWideText(nullptr, nullptr), 0);
  EXPECT_LT(CompareWideText(u"ab", u"ac"), 0);
  EXPECT_GT(CompareWideText(u"abc", u"ab"), 0);
  // Order goes by code unit, so case matters: 'A' is 0x41 and 'a' is 0x61.
  EXPECT_LT(CompareWideText(u"A", u"a"), 0);
  // Units compare unsigned: U+FFFF is above every other unit.
  const WChar high[] = {0xFFFF, 0};
  // As a signed 16-bit value 0xFFFF would be -1 and sort below 'z'.
  EXPECT_GT(CompareWideText(high, u"z"), 0);

  // These arrays have no terminator, so the range comparison must stop at the end pointers.
  const WChar ab[] = {u'a', u'b'};
  const WChar abc[] = {u'a', u'b', u'c'};
  EXPECT_LT(CompareWideRange(ab, ab + 2, abc, abc + 3), 0);
  EXPECT_EQ(CompareWideRange(ab, ab + 2, abc, abc + 2), 0);
  // The first differing unit decides before length does: "c" is above "ab" though shorter.
  EXPECT_GT(CompareWideRange(abc + 2, abc + 3, ab, ab + 2), 0);
  EXPECT_GT(CompareWideRange(high, high + 1, abc, abc + 3), 0);
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Covers WideToAnsi and WideToAnsiLength on both of their paths: the built-in plain conversion and
 * the controller's own function, which the doubles imitate. The fixture removes the doubles before
 * and after each test, so a test begins on the plain path and switches over by calling Install.
 */
#include "qo/vok/osdep/WideToAnsi.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "ConversionDoubles.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/osdep/PosixError.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

const char* const kFile = "qo/vok/osdep/WideToAnsi";

class WideToAnsiTest : public ::testing::Test {
 protected:
  void SetUp() override { doubles::Remove(); }
  void TearDown() override { doubles::Remove(); }
};

TEST_F(WideToAnsiTest, PlainConversionReplacesUnitsAbove255) {
  const WChar text[] = {0x41, 0x20AC, 0xFF, 0x100};
  char out[5] = {'x', 'x', 'x', 'x', 'x'};
  char* outEnd = out + 5;
  EXPECT_EQ(WideToAnsi(text, text + 4, "US-ASCII", out, outEnd), 4u);
  // The end pointer moves back from 5 to 4, just past the last byte written. The x left in the
  // fifth place shows that no terminator is added.
  EXPECT_EQ(outEnd, out + 4);
  EXPECT_EQ(std::string(out, 5), "A?\xFF?x");
  EXPECT_EQ(WideToAnsiLength(text, text + 4, "anything"), 4u);
  EXPECT_EQ(WideToAnsiLength(text, text, ""), 0u);
}

TEST_F(WideToAnsiTest, PlainConversionErrors) {
  const WChar text[] = {0x41, 0x42};
  char out[1];
  char* outEnd = out + 1;
  EXPECT_THROW_AT(exception::InvalidLocale, WideToAnsi(text, text + 2, "C.UTF-8", out, outEnd),
                  kFile, 102);
  errno = 0;
  try {
    // Two units do not fit into one byte. The end pointer must keep its old value after this
    // failure and the one above.
    WideToAnsi(text, text + 2, "", out, outEnd);
    FAIL() << "did not throw";
  } catch (const PosixError& e) {
    EXPECT_STREQ(e.getFile(), kFile);
    EXPECT_EQ(e.getLine(), 110u);
    EXPECT_NE(e.whatcode(), 0u);
  }
  EXPECT_EQ(outEnd, out + 1);
}

TEST_F(WideToAnsiTest, ControllerFunctionIsUsedWhenPresent) {
  doubles::Install();
  const WChar text[] = {0x41, 0x20AC};
  char out[4];
  char* outEnd = out + 4;
  EXPECT_EQ(WideToAnsi(text, text + 2, "", 65001, out, outEnd), 4u);
  // The double writes a '#' and then the low byte of each unit, so two units make four bytes and
  // 0x20AC ends in 0xAC.
  EXPECT_EQ(std::string(out, 4), "#A#\xAC");
  EXPECT_EQ(doubles::calls().codePage, 65001u);
  EXPECT_EQ(WideToAnsiLength(text, text + 2, ""), 4u);
  // The length comes from the same controller function, called without a target buffer.
  EXPECT_TRUE(doubles::calls().nullTarget);
  EXPECT_STREQ(NString(WString(u"hi")).c_str(), "#h#i");
}

TEST_F(WideToAnsiTest, ControllerFailureIsPosixErrorWithItsLine) {
  doubles::Install();
  doubles::failWith() = 0;
  const WChar text[] = {0x41};
  char out[4];
  char* outEnd = out + 4;
  errno = 0;
  EXPECT_THROW_AT(PosixError, WideToAnsi(text, text + 1, "", out, outEnd), kFile, 212);
  EXPECT_THROW_AT(PosixError, WideToAnsiLength(text, text + 1, ""), kFile, 185);
  try {
    WideToAnsiLength(text, text + 1, "");
  } catch (const PosixError& e) {
    // errno was cleared before the calls, so this code was set by the failing conversion.
    EXPECT_EQ(e.whatcode(), static_cast<u32>(EILSEQ));
  }
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

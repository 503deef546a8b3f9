/*
 * Runs the narrow-to-wide conversion and its length query over both of their paths: the plain one,
 * which widens byte by byte, and the one through a MultiByteToWideChar double found by the symbol
 * loader. The fixture removes the doubles around each test, so a test stays on the plain path
 * until it calls Install. The double adds 0x100 to every byte, which makes its results
 * distinguishable from plain ones.
 */
#include "qo/vok/osdep/AnsiToWide.h"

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

const char* const kFile = "qo/vok/osdep/AnsiToWide";

class AnsiToWideTest : public ::testing::Test {
 protected:
  void SetUp() override { doubles::Remove(); }
  void TearDown() override { doubles::Remove(); }
};

TEST_F(AnsiToWideTest, PlainConversionKeepsByteValues) {
  const char text[] = "A\xE9";
  WChar out[4] = {0x7777, 0x7777, 0x7777, 0x7777};
  WChar* outEnd = out + 4;
  // outEnd goes in as the end of the room and comes back as the end of the written units. Two
  // bytes into four units move it to out + 2, and the third unit keeps its 0x7777 marker.
  EXPECT_EQ(AnsiToWide(text, text + 2, "", out, outEnd), 2u);
  EXPECT_EQ(outEnd, out + 2);
  EXPECT_EQ(out[0], 0x41);
  // A byte above 0x7F must not be sign-extended: 0xE9 has to become 0x00E9, not 0xFFE9.
  EXPECT_EQ(out[1], 0xE9);
  EXPECT_EQ(out[2], 0x7777);
  EXPECT_EQ(AnsiToWideLength(text, text + 2, ""), 2u);
}

TEST_F(AnsiToWideTest, PlainConversionAcceptsOnlyAsciiLocales) {
  const char text[] = "ab";
  WChar out[2];
  for (const char* locale : {"", "US-ASCII", static_cast<const char*>(nullptr)}) {
    WChar* outEnd = out + 2;
    EXPECT_EQ(AnsiToWide(text, text + 2, locale, 0, out, outEnd), 2u);
  }
  WChar* outEnd = out + 2;
  EXPECT_THROW_AT(exception::InvalidLocale, AnsiToWide(text, text + 2, "de_DE", out, outEnd),
                  kFile, 101);
  EXPECT_EQ(outEnd, out + 2);
  // The length query gives its answer for a locale that the conversion itself refuses.
  EXPECT_EQ(AnsiToWideLength(text, text + 2, "de_DE"), 2u);
}

TEST_F(AnsiToWideTest, TargetTooSmallIsPosixErrorWithANumber) {
  const char text[] = "abc";
  WChar out[2];
  WChar* outEnd = out + 2;
  errno = 0;
  try {
    AnsiToWide(text, text + 3, "", out, outEnd);
    FAIL() << "did not throw";
  } catch (const PosixError& e) {
    EXPECT_STREQ(e.getFile(), kFile);
    EXPECT_EQ(e.getLine(), 109u);
    // errno was cleared before the call, so a nonzero code has to come from the conversion.
    EXPECT_NE(e.whatcode(), 0u);
    EXPECT_EQ(e.getErrorCode(), 42u);
  }
}

TEST_F(AnsiToWideTest, EmptySourceCallsNothing) {
  doubles::Install();
  doubles::failWith() = EIO;
  WChar out[1];
  WChar* outEnd = out + 1;
  const char* empty = "";
  // The locale is unacceptable and the double is set to fail, so a result of 0 without an
  // exception shows that an empty range returns before either matters.
  EXPECT_EQ(AnsiToWide(empty, empty, "bad", out, outEnd), 0u);
  EXPECT_EQ(outEnd, out);
  EXPECT_EQ(AnsiToWideLength(empty, empty, "bad"), 0u);
  EXPECT_EQ(doubles::calls().count, 0);
}

TEST_F(AnsiToWideTest, ControllerFunctionIsUsedWhenPresent) {
  doubles::Install();
  const char text[] = "ab";
  WChar out[4];
  WChar* outEnd = out + 4;
  // The locale is not checked on this path.
  EXPECT_EQ(AnsiToWide(text, text + 2, "de_DE", 1252, out, outEnd), 2u);
  // 'a' is 0x61, so 0x161 can only come from the double.
  EXPECT_EQ(out[0], 0x161);
  EXPECT_EQ(outEnd, out + 2);
  EXPECT_EQ(doubles::calls().codePage, 1252u);
  EXPECT_EQ(doubles::calls().flags, 0u);
  EXPECT_EQ(doubles::calls().room, 4);
  EXPECT_EQ(AnsiToWideLength(text, text + 2, ""), 2u);
  EXPECT_TRUE(doubles::calls().nullTarget);
  EXPECT_EQ(doubles::calls().room, 0);
  EXPECT_EQ(doubles::calls().codePage, 0u);

  const WString converted("xy");
  EXPECT_EQ(converted.length(), 2u);
  EXPECT_EQ(converted[1], 0x100 + 'y');
}

// A failing function that leaves errno alone must not read as success, nor
// as a stale earlier error.
TEST_F(AnsiToWideTest, ControllerFailureIsPosixErrorWithItsLine) {
  doubles::Install();
  const char text[] = "ab";
  WChar out[4];
  for (int err : {0, EACCES}) {
    SCOPED_TRACE(err);
    doubles::failWith() = err;
    // The stale ENOENT must not be reported: with err 0 the expected code is EILSEQ, with EACCES
    // it is EACCES.
    errno = ENOENT;
    WChar* outEnd = out + 4;
    try {
      AnsiToWide(text, text + 2, "", out, outEnd);
      ADD_FAILURE() << "did not throw";
    } catch (const PosixError& e) {
      EXPECT_EQ(e.getLine(), 205u);
      EXPECT_EQ(e.whatcode(), static_cast<u32>(err ? err : EILSEQ));
    }
    errno = ENOENT;
    try {
      AnsiToWideLength(text, text + 2, "");
      ADD_FAILURE() << "did not throw";
    } catch (const PosixError& e) {
      EXPECT_EQ(e.getLine(), 174u);
      EXPECT_EQ(e.whatcode(), static_cast<u32>(err ? err : EILSEQ));
    }
  }
  EXPECT_THROW(WString("xy"), PosixError);
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Exercises VarData, a typed value that may hold a shared, reference-counted object, from wire
 * bytes to destruction. The reading tests build little-endian input with WireBytes, run it through
 * DeserializeVarData, and check the value together with the position of the cursor. The others
 * make values directly and check conversions, ordering, sharing and containers. The fixture wraps
 * each of them in a count of live objects, so a lost reference fails even a test that looks at
 * something else.
 */
#include "orvel/qmstatic/vardata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "testing/WireBytes.h"
#include "platform/vardata/VarDataControl.h"
#include "platform/vardata/VarDataGuts.h"
#include "qo/vok/Exception.h"
#include "testing/CapturedLog.h"

using qo::vok::NString;
using qo::vok::WChar;
using qo::vok::WString;
using testing_support::References;
using testing_support::WireBytes;

namespace {

// Every test must give back each value object it made.
class VarDataTest : public ::testing::Test {
 protected:
  // Takes a baseline instead of expecting zero, so objects that were alive before the test do not
  // count against it. TearDown runs after the locals of the test body are destroyed, so their
  // objects must be gone by then.
  void SetUp() override { live_ = platform::liveVarDataObjects(); }
  void TearDown() override { EXPECT_EQ(platform::liveVarDataObjects(), live_) << "value objects leaked"; }

 private:
  uint32_t live_ = 0;
};

// The cast is unchecked: the argument must be a VAR_VECTOR that has an object, which an empty
// vector read from the wire does not.
VarData Element(const VarData& vector, uint32_t index) {
  VarData out;
  EXPECT_TRUE(static_cast<IVarDataVector*>(vector.getGuts())->GetAt(index, &out));
  return out;
}

// Copies by range and not up to a terminator, so a zero character inside the text is kept.
std::string Narrow(const NString& s) { return std::string(s.begin(), s.end()); }

// ---------------------------------------------------------------------------
// Deserialisation

struct ReadCase {
  const char* name;
  WireBytes body;  // type word and body
  // With 1 a body takes just the bytes its kind needs. With 0 the simple kinds below take 8 bytes,
  // even the empty value, which has nothing to store.
  uint32_t compact;
  // The code expected from getTypeCode, which can differ from the type word: 0x00080003 carries a
  // display format and still gives VAR_DOUBLE, and a skipped multi-dimensional block gives
  // VAR_EMPTY.
  uint32_t code;
  std::function<void(const VarData&)> check;
};

TEST_F(VarDataTest, ReadsEachKindAndMovesPastItsLength) {
  // Each body starts with its type word, in which 0x1000 marks an object and 0x2000 an array, so a
  // vector has both. The multi-dimensional block has three counts whose product is the number of
  // bytes to skip: 2 * 3 * 4 = 24, the three 64-bit words that follow.
  const std::vector<ReadCase> cases = {
      {"boolean true", WireBytes().u32(2).u8(1), 1, VAR_BOOL,
       [](const VarData& v) { EXPECT_TRUE(v.toBool()); }},
      {"boolean from any non-zero byte", WireBytes().u32(2).u8(0x80), 1, VAR_BOOL,
       [](const VarData& v) { EXPECT_EQ(v.toDouble(), 1.0); }},
      {"double 1.0", WireBytes().u32(3).bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), 1, VAR_DOUBLE,
       [](const VarData& v) {
         double d = 0;
         EXPECT_TRUE(v.getDouble(d));
         EXPECT_EQ(d, 1.0);
       }},
      {"nanoseconds", WireBytes().u32(4).u64(86400000000000ull), 1, VAR_NANOSECONDS,
       [](const VarData& v) { EXPECT_EQ(v.toDouble(), 1.0); }},
      {"32-bit number", WireBytes().u32(13).u32(0xDEADBEEF), 1, VAR_U32,
       [](const VarData& v) {
         uint32_t n = 0;
         EXPECT_TRUE(v.getU32(n));
         EXPECT_EQ(n, 0xDEADBEEFu);
       }},
      {"unsigned 64-bit number", WireBytes().u32(17).u64(0x0102030405060708ull), 1, VAR_U64,
       [](const VarData& v) {
         uint64_t n = 0;
         EXPECT_TRUE(v.getU64(n));
         EXPECT_EQ(n, 0x0102030405060708ull);
       }},
      {"ANSI text", WireBytes().u32(0x1005).u32(3).bytes({'a', 'b', 'c'}), 1, VAR_ANSI,
       [](const VarData& v) {
         EXPECT_EQ(Narrow(v.toAStr()), "abc");
         const char* p = nullptr;
         EXPECT_TRUE(v.getAnsiPointer(p));
         EXPECT_STREQ(p, "abc");
       }},
      {"empty ANSI text has no object", WireBytes().u32(0x1005).u32(0), 1, VAR_ANSI,
       [](const VarData& v) {
         // Empty text is stored as the code alone, so code that uses getGuts must expect null even
         // when the type is right.
         EXPECT_EQ(v.getGuts(), nullptr);
         EXPECT_TRUE(v.toAStr().empty());
       }},
      {"Unicode text, little-endian units", WireBytes().u32(0x1006).u32(2).u16(0x00E9).u16(0x4E2D), 1,
       VAR_UNICODE,
       [](const VarData& v) {
         const WString s = v.toWStr();
         ASSERT_EQ(s.length(), 2u);
         EXPECT_EQ(s[0], 0x00E9);
         EXPECT_EQ(s[1], 0x4E2D);
       }},
      {"raw bytes", WireBytes().u32(0x1009).u32(3).bytes({9, 8, 7}), 1, VAR_RAW,
       [](const VarData& v) {
         const uint8_t* data = nullptr;
         uint32_t size = 0;
         EXPECT_EQ(v.getRawBytes(data, size), 1u);
         ASSERT_EQ(size, 3u);
         EXPECT_EQ(data[0], 9);
         EXPECT_EQ(data[2], 7);
         EXPECT_EQ(v.size(), 3u);
       }},
      {"cell", WireBytes().u32(0x100A).u16(3).u16(4).u32(13).u32(99), 1, VAR_CELL,
       [](const VarData& v) {
         uint16_t a = 0, b = 0;
         VarData nested;
         static_cast<IVarDataCell*>(v.getGuts())->GetCell(&a, &b, &nested);
         EXPECT_EQ(a, 3);
         EXPECT_EQ(b, 4);
         uint32_t n = 0;
         EXPECT_TRUE(nested.getU32(n));
         EXPECT_EQ(n, 99u);
       }},
      {"dictionary", WireBytes().u32(0x100C).u32(2).u32(0x1005).u32(1).u8('k').u32(13).u32(1)
                         .u32(0x1005).u32(1).u8('j').u32(2).u8(0),
       1, VAR_DICTIONARY,
       [](const VarData& v) {
         EXPECT_EQ(v.size(), 2u);
         VarData value;
         // The key is a fresh value with its own object, so finding the entry shows that keys
         // match by content and not by pointer.
         EXPECT_TRUE(static_cast<IVarDataDictionary*>(v.getGuts())->GetItem(VarData("j"), &value));
         EXPECT_EQ(value.getTypeCode(), VAR_BOOL);
       }},
      {"multi-dimensional block is skipped", WireBytes().u32(0x100E).u32(2).u32(3).u32(4).u64(1).u64(2).u64(3), 1,
       VAR_EMPTY, [](const VarData& v) { EXPECT_EQ(v.getGuts(), nullptr); }},
      {"absolute time, fraction words first", WireBytes().u32(0x100F).u32(4).u32(3).u32(2).u32(1), 1,
       VAR_ABSTIME,
       [](const VarData& v) {
         // The wire holds the least significant word first, the constructor takes the most
         // significant first, so 4, 3, 2, 1 on the wire is Fixed(1, 2, 3, 4). In the next case the
         // fraction word 0x80000000 is one half, which with 90 seconds makes 90.5.
         VarData::Fixed t(0);
         static_cast<IVarDataTime*>(v.getGuts())->GetTime(&t);
         EXPECT_TRUE(t == VarData::Fixed(1u, 2u, 3u, 4u));
       }},
      {"time as seconds", WireBytes().u32(0x1010).u32(0).u32(0x80000000u).u32(90).u32(0), 1, VAR_SECONDS,
       [](const VarData& v) { EXPECT_EQ(v.toDouble(), 90.5); }},
      {"vector of two numbers", WireBytes().u32(0x3007).u32(2).u32(13).u32(7).u32(13).u32(8), 1, VAR_VECTOR,
       [](const VarData& v) {
         EXPECT_EQ(v.size(), 2u);
         uint32_t n = 0;
         EXPECT_TRUE(Element(v, 0).getU32(n));
         EXPECT_EQ(n, 7u);
         EXPECT_TRUE(Element(v, 1).getU32(n));
         EXPECT_EQ(n, 8u);
       }},
      {"empty vector has no object", WireBytes().u32(0x3007).u32(0), 1, VAR_VECTOR,
       [](const VarData& v) { EXPECT_EQ(v.getGuts(), nullptr); }},
      {"flex data wraps a value", WireBytes().u32(0x1013).u32(3).bytes({0, 0, 0, 0, 0, 0, 0x04, 0x40}), 1,
       VAR_FLEXDATA,
       [](const VarData& v) {
         // Unwrapping replaces the value in place, and v is const, so it is done on a copy.
         VarData copy(v);
         EXPECT_TRUE(copy.unwrapFlexData());
         double d = 0;
         EXPECT_TRUE(copy.getDouble(d));
         EXPECT_EQ(d, 2.5);
       }},
      {"display format kept in the type word", WireBytes().u32(0x00080003).u64(0), 1, VAR_DOUBLE,
       [](const VarData& v) { EXPECT_EQ(v.getDisplayFormat(), kVarDisplayHex); }},
      {"full form: empty value carries 8 bytes", WireBytes().u32(1).u64(0x1122334455667788ull), 0, VAR_EMPTY,
       [](const VarData&) {}},
      {"full form: 32-bit number in 8 bytes", WireBytes().u32(13).u64(0xFFFFFFFF00000005ull), 0, VAR_U32,
       [](const VarData& v) {
         // The number is the low half of the 8 bytes, which comes first on the wire; the high
         // half, 0xFFFFFFFF, is passed over.
         uint32_t n = 0;
         EXPECT_TRUE(v.getU32(n));
         EXPECT_EQ(n, 5u);
         EXPECT_TRUE(v.toBool());
       }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WireBytes wire;
    // Without this spare byte a reader that ran to the end of the data would go unnoticed.
    wire.prefixed(c.body).u8(0xEE);  // a byte that belongs to the next field
    VarData v;
    const uint8_t* cursor = wire.data();
    DeserializeVarData(v, cursor, wire.end(), c.compact);
    // The 4 is the length word itself, which the length does not count.
    EXPECT_EQ(cursor, wire.data() + 4 + c.body.size());
    EXPECT_EQ(v.getTypeCode(), c.code);
    c.check(v);
  }
}

TEST_F(VarDataTest, TheBooleanOfTheExampleMovesTheCursorByNine) {
  // The length 5 covers the type word and one byte of body; with its own four bytes that makes
  // nine.
  const WireBytes wire = WireBytes().bytes({0x05, 0, 0, 0, 0x02, 0, 0, 0, 0x01});
  VarData v;
  const uint8_t* cursor = wire.data();
  DeserializeVarData(v, cursor, wire.end(), 1);
  EXPECT_EQ(cursor - wire.data(), 9);
  EXPECT_EQ(v.getTypeCode(), VAR_BOOL);
  EXPECT_TRUE(v.toBool());
}

TEST_F(VarDataTest, TheLengthDecidesHowFarTheCursorMoves) {
  // L claims 9 bytes though the boolean takes 5; the body itself is read up
  // to the end of the data, not to L.
  WireBytes wire = WireBytes().u32(9).u32(2).u8(1).u32(0);
  VarData v;
  const uint8_t* cursor = wire.data();
  DeserializeVarData(v, cursor, wire.end(), 1);
  EXPECT_EQ(cursor, wire.data() + 13);

  // The opposite case: the length covers just the type word, yet the number behind it is still
  // read. The cursor stops at 4 + 4 = 8, in front of the number and not after it.
  WireBytes shortLength = WireBytes().u32(4).u32(13).u32(42);
  cursor = shortLength.data();
  DeserializeVarData(v, cursor, shortLength.end(), 1);
  EXPECT_EQ(cursor, shortLength.data() + 8);
  uint32_t n = 0;
  EXPECT_TRUE(v.getU32(n));
  EXPECT_EQ(n, 42u);
}

// A failed read must have no effect at all: a caller can catch the exception and still use both
// the old value and the old position.
TEST_F(VarDataTest, BadInputThrowsAndLeavesValueAndCursorAlone) {
  struct Case {
    const char* name;
    WireBytes wire;  // the complete value, length included
  };
  // Wraps a number in depth - 1 cells, so the number itself sits at level depth. The depth must be
  // at least 1, since the unsigned subtraction would wrap at 0.
  auto nested = [](uint32_t depth) {
    WireBytes body;
    for (uint32_t i = 0; i < depth - 1; ++i) body.u32(0x100A).u16(1).u16(1);
    body.u32(13).u32(0);
    return WireBytes().prefixed(body);
  };
  // Several counts are picked so that 32-bit arithmetic would hide the error: 0x80000000 Unicode
  // units are 2^32 bytes, and 0x10000 * 0x10000 is 2^32 as well, and both wrap to 0. A bounds
  // check must therefore use a wider type or divide.
  const std::vector<Case> cases = {
      {"no length", WireBytes().bytes({1, 0, 0})},
      {"length beyond the data", WireBytes().u32(9).u32(2).u8(1)},
      {"raw count beyond the data", WireBytes().prefixed(WireBytes().u32(0x1009).u32(4).bytes({1, 2, 3}))},
      {"ANSI count beyond the data, no allocation first",
       WireBytes().prefixed(WireBytes().u32(0x1005).u32(0xFFFFFFFFu).bytes({'a'}))},
      {"Unicode count beyond the data", WireBytes().prefixed(WireBytes().u32(0x1006).u32(0x80000000u).u16(1))},
      {"Unicode odd byte", WireBytes().prefixed(WireBytes().u32(0x1006).u32(1).u8(1))},
      {"code 5", WireBytes().prefixed(WireBytes().u32(5).u64(0))},
      {"code 18", WireBytes().prefixed(WireBytes().u32(18).u64(0))},
      {"unknown object code", WireBytes().prefixed(WireBytes().u32(0x1007).u32(0))},
      {"array bit without object bit", WireBytes().prefixed(WireBytes().u32(0x2007).u32(0))},
      {"truncated double", WireBytes().prefixed(WireBytes().u32(3).bytes({0, 0, 0, 0, 0, 0, 0}))},
      {"boolean without its byte", WireBytes().prefixed(WireBytes().u32(2))},
      {"multi-dimensional block beyond the data",
       WireBytes().prefixed(WireBytes().u32(0x100E).u32(2).u32(3).u32(4).u64(0))},
      {"multi-dimensional product wrapping 32 bits",
       WireBytes().prefixed(WireBytes().u32(0x100E).u32(0x10000).u32(0x10000).u32(1).u32(0))},
      {"vector shorter than its count",
       WireBytes().prefixed(WireBytes().u32(0x3007).u32(3).u32(13).u32(7).u32(13).u32(8))},
      {"dictionary without the value of a pair",
       WireBytes().prefixed(WireBytes().u32(0x100C).u32(1).u32(13).u32(7))},
      {"time with three words", WireBytes().prefixed(WireBytes().u32(0x100F).u32(1).u32(2).u32(3))},
      {"flex data without its value", WireBytes().prefixed(WireBytes().u32(0x1013))},
      {"nesting deeper than the bound", nested(kVarDataMaxNesting + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a value with an object, so that a read which releases or replaces it too early
    // is seen.
    VarData v("keep");
    // A bare pointer that adds no reference; it serves for comparison.
    IVarDataGuts* before = v.getGuts();
    const uint8_t* cursor = c.wire.data();
    EXPECT_THROW(DeserializeVarData(v, cursor, c.wire.end(), 1), qo::vok::exception::DeserializationError);
    EXPECT_EQ(cursor, c.wire.data());
    EXPECT_EQ(v.getGuts(), before);
    EXPECT_EQ(Narrow(v.toAStr()), "keep");
  }
}

TEST_F(VarDataTest, NestingUpToTheBoundIsRead) {
  WireBytes body;
  // One cell fewer than the bound, because the number inside takes the last level.
  for (uint32_t i = 0; i < kVarDataMaxNesting - 1; ++i) body.u32(0x100A).u16(1).u16(2);
  body.u32(13).u32(5);
  WireBytes wire = WireBytes().prefixed(body);
  VarData v;
  const uint8_t* cursor = wire.data();
  DeserializeVarData(v, cursor, wire.end(), 1);
  EXPECT_EQ(v.getTypeCode(), VAR_CELL);
  EXPECT_EQ(cursor, wire.end());
  // A failed read leaves no count behind: the same depth works again.
  cursor = wire.data();
  DeserializeVarData(v, cursor, wire.end(), 1);
}

TEST_F(VarDataTest, FlexDataCountsTowardTheNestingBound) {
  WireBytes body;
  // As many wrappers as the bound allows, with the empty value inside one level too deep. A
  // wrapper adds nothing but its type word, so without this count four bytes of input would buy
  // each level of recursion.
  for (uint32_t i = 0; i < kVarDataMaxNesting; ++i) body.u32(0x1013);
  body.u32(1);
  WireBytes wire = WireBytes().prefixed(body);
  VarData v;
  const uint8_t* cursor = wire.data();
  EXPECT_THROW(DeserializeVarData(v, cursor, wire.end(), 1), qo::vok::exception::DeserializationError);
}

TEST_F(VarDataTest, ReadErrorsCarryNoSourceLocation) {
  WireBytes wire = WireBytes().prefixed(WireBytes().u32(5));
  VarData v;
  const uint8_t* cursor = wire.data();
  // Caught by hand because EXPECT_THROW would not give access to the exception's fields.
  try {
    DeserializeVarData(v, cursor, wire.end(), 1);
    FAIL() << "no exception";
  } catch (const qo::vok::exception::DeserializationError& e) {
    EXPECT_EQ(e.getFile(), nullptr);
    EXPECT_EQ(e.getLine(), 0u);
  }
}

TEST_F(VarDataTest, BodyReaderReadsOneTypeWordAndBody) {
  // Two values back to back without length words. The body reader has to stop exactly where the
  // first value ends, at 4 + 4 = 8, or the second type word would be misread.
  WireBytes wire = WireBytes().u32(13).u32(7).u32(2).u8(0);
  VarData a, b;
  const uint8_t* cursor = wire.data();
  DeserializeVarDataBody(a, cursor, wire.end(), 1);
  EXPECT_EQ(cursor, wire.data() + 8);
  DeserializeVarDataBody(b, cursor, wire.end(), 1);
  EXPECT_EQ(cursor, wire.end());
  EXPECT_EQ(b.getTypeCode(), VAR_BOOL);
  EXPECT_FALSE(b.toBool());
}

TEST_F(VarDataTest, UXVariantIsReadButNotUnwrapped) {
  // Set up before the read, so the single line expected below covers reading and unwrapping
  // together.
  testing_support::CapturedLog log(true);
  WireBytes wire = WireBytes().prefixed(WireBytes().u32(0x1012).u32(2).bytes({1, 2}));
  VarData v;
  const uint8_t* cursor = wire.data();
  DeserializeVarData(v, cursor, wire.end(), 1);
  EXPECT_EQ(v.getTypeCode(), VAR_UXVARIANT);
  EXPECT_FALSE(v.unwrapFlexData());
  EXPECT_EQ(v.getTypeCode(), VAR_UXVARIANT);
  // Must be fatal, since the next check indexes the first line.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], ::testing::HasSubstr(
                                  "orvel/qmstatic/vardata(2712): Release Assertion failed: "
                                  "VAR_UXVARIANT not supported on RT"));
}

// ---------------------------------------------------------------------------
// Conversions

TEST_F(VarDataTest, NumbersAndTruthByKind) {
  struct Case {
    const char* name;
    std::function<VarData()> make;
    double number;
    bool truth;
  };
  const std::vector<Case> cases = {
      {"empty", [] { return VarData(); }, 0.0, false},
      {"boolean true", [] { VarData v; v.setBool(true); return v; }, 1.0, true},
      {"boolean false", [] { VarData v; v.setBool(false); return v; }, 0.0, false},
      {"double", [] { VarData v; v.setDouble(-2.5); return v; }, -2.5, true},
      {"double zero", [] { VarData v; v.setDouble(0.0); return v; }, 0.0, false},
      {"one day in nanoseconds", [] { VarData v; v.setNanoseconds(86400000000000ull); return v; }, 1.0, true},
      {"32-bit number reads as zero", [] { VarData v; v.setU32(7); return v; }, 0.0, true},
      {"32-bit zero", [] { VarData v; v.setU32(0); return v; }, 0.0, false},
      {"unsigned 64-bit", [] { VarData v; v.setU64(1ull << 40); return v; }, 1099511627776.0, true},
      {"text through its object", [] { return VarData("12.5"); }, 12.5, true},
      {"text without object", [] { return VarData(""); }, 0.0, false},
      {"absolute time", [] { return VarData(qo::vok::AbsTime(int32_t(3))); }, 3.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VarData v = c.make();
    EXPECT_EQ(v.toDouble(), c.number);
    EXPECT_EQ(v.toBool(), c.truth);
  }
}

TEST_F(VarDataTest, LargeNanosecondCountsDropLowBitsInsteadOfRounding) {
  VarData v;
  // Doubles between 2^54 and 2^55 are 4 apart, so dropping the low bits of 2^54 + 3 gives 2^54.
  v.setNanoseconds((1ull << 54) + 3);  // rounding would give 2^54 + 4
  EXPECT_EQ(v.toDouble(), std::ldexp(1.0, 54) / 8.64e13);
  // Below 2^53 each integer has an exact double, so nothing may be lost here.
  v.setNanoseconds((1ull << 52) - 1);
  EXPECT_EQ(v.toDouble(), static_cast<double>((1ull << 52) - 1) / 8.64e13);
}

// Both conversions cut toward zero. toU32 keeps values up to 0xFFFFFFFF and clamps above, but a
// negative value goes through the signed range first: -1.0 gives 0xFFFFFFFF, and -3e9 is clamped
// to INT32_MIN, whose bits are 0x80000000. NaN gives 0 in both.
TEST_F(VarDataTest, IntegerConversionsTruncateAndSaturate) {
  struct Case {
    double value;
    uint32_t u;
    int32_t i;
  };
  const Case cases[] = {
      {3000000000.0, 3000000000u, INT32_MAX},
      {2147483648.0, 0x80000000u, INT32_MAX},
      {2147483647.9, 2147483647u, INT32_MAX},
      {4294967295.0, 0xFFFFFFFFu, INT32_MAX},
      {5e9, 0xFFFFFFFFu, INT32_MAX},
      {-1.0, 0xFFFFFFFFu, -1},
      {-2.7, 0xFFFFFFFEu, -2},
      {-3e9, 0x80000000u, INT32_MIN},
      {0.99, 0u, 0},
      {std::nan(""), 0u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    VarData v;
    v.setDouble(c.value);
    EXPECT_EQ(v.toU32(), c.u);
    EXPECT_EQ(v.toI32(), c.i);
  }
}

TEST_F(VarDataTest, TypedReadersReportAWrongKindAndLeaveOutputs) {
  VarData number;
  number.setU32(5);
  double d = 7.0;
  EXPECT_FALSE(number.getDouble(d));
  EXPECT_EQ(d, 7.0);
  const char* text = "unchanged";
  EXPECT_FALSE(number.getAnsiPointer(text));
  EXPECT_STREQ(text, "unchanged");
  // Any non-null address will do: it lets the null check further down prove that the call wrote
  // the pointer.
  const uint8_t* data = reinterpret_cast<const uint8_t*>(text);
  uint32_t size = 99;
  EXPECT_EQ(number.getRawBytes(data, size), 0u);
  EXPECT_EQ(size, 99u);

  // Raw data without bytes is still the right kind, so the reader reports success with a null
  // pointer and size 0. The return value, not the pointer, tells a wrong kind from no data.
  VarData noBytes(static_cast<const uint8_t*>(nullptr), 0);
  EXPECT_EQ(noBytes.getTypeCode(), VAR_RAW);
  EXPECT_EQ(noBytes.getRawBytes(data, size), 1u);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);

  VarData noText("");
  // Reset so that the empty string must come from the call: for text without an object the reader
  // hands out "" and not null.
  text = nullptr;
  EXPECT_TRUE(noText.getAnsiPointer(text));
  EXPECT_STREQ(text, "");
  // A Unicode text has no ANSI characters.
  VarData wide(u"w");
  EXPECT_FALSE(wide.getAnsiPointer(text));
}

TEST_F(VarDataTest, TextReadersThrowTypeErrorForOtherKinds) {
  VarData v;
  v.setDouble(1.0);
  try {
    v.toAStr();
    FAIL() << "no exception";
  } catch (const TypeErrorException& e) {
    EXPECT_STREQ(e.what(), "VarData type error");
  }
  // The two text kinds are not converted into each other, not even for a plain ASCII letter.
  EXPECT_THROW(VarData("a").toWStr(), TypeErrorException);
  EXPECT_THROW(VarData(u"a").toAStr(), TypeErrorException);
  EXPECT_THROW(v.checkType(VAR_U32), TypeErrorException);
  v.setDisplayFormat(kVarDisplayHex);
  EXPECT_NO_THROW(v.checkType(VAR_DOUBLE));  // the display format is not part of the code
  EXPECT_STREQ(KeyErrorException().what(), "VarData key error");
  EXPECT_STREQ(DeserializationErrorException().what(), "VarData deserialization error");
}

TEST_F(VarDataTest, SizesByKind) {
  VarData dict;
  dict.makeDictionary();
  dict.setItem(VarData("a"), VarData("b"));
  VarData vec;
  // Setting index 2 of an empty value makes a vector of three, with slots 0 and 1 there as well.
  vec.setAt(2, VarData("x"));
  const uint8_t bytes[] = {1, 2, 3, 4};
  EXPECT_EQ(VarData("abc").size(), 3u);
  // Unicode text is measured in 16-bit units, not bytes.
  EXPECT_EQ(VarData(u"ab").size(), 2u);
  EXPECT_EQ(VarData(bytes, 4).size(), 4u);
  EXPECT_EQ(dict.size(), 1u);
  EXPECT_EQ(vec.size(), 3u);
  EXPECT_EQ(VarData("").size(), 0u);
  VarData number;
  number.setDouble(3.0);
  EXPECT_EQ(number.size(), 0u);
}

TEST_F(VarDataTest, CompareOrdersByCodeThenByKind) {
  auto dbl = [](double x) { VarData v; v.setDouble(x); return v; };
  auto u64 = [](uint64_t x) { VarData v; v.setU64(x); return v; };
  auto u32 = [](uint32_t x) { VarData v; v.setU32(x); return v; };
  auto boolean = [](bool x) { VarData v; v.setBool(x); return v; };
  // For different kinds the result is the difference of the type codes, 3 - 13 = -10, whatever the
  // values are. Callers may rely on the sign, not on getting -1 or 1.
  EXPECT_EQ(dbl(1.0).compare(u32(1)), 3 - 13);
  EXPECT_EQ(VarData().compare(VarData()), 0);
  EXPECT_EQ(boolean(true).compare(boolean(false)), 1);
  EXPECT_EQ(dbl(1.0).compare(dbl(2.0)), -1);
  // The difference, 2e300, is far beyond an int, so the order has to come from comparing and not
  // from a converted subtraction.
  EXPECT_EQ(dbl(1e300).compare(dbl(-1e300)), 1);
  EXPECT_EQ(dbl(2.0).compare(dbl(2.0)), 0);
  // Has to be compared as unsigned: taken as signed, this value would be -1 and come first.
  EXPECT_EQ(u64(0xFFFFFFFFFFFFFFFFull).compare(u64(1)), 1);
  EXPECT_EQ(u32(0x80000000u).compare(u32(1)), 1);
  EXPECT_EQ(VarData("abc").compare(VarData("abd")), -1);
  // The first character decides, so the shorter text can be the greater one.
  EXPECT_EQ(VarData("b").compare(VarData("abc")), 1);
  VarData text("same");
  VarData copy(text);
  EXPECT_EQ(text.compare(copy), 0);
  // One side without object: the null pointer orders first.
  EXPECT_LT(VarData("").compare(VarData("a")), 0);
  EXPECT_GT(VarData("a").compare(VarData("")), 0);
}

// ---------------------------------------------------------------------------
// Lifetime

TEST_F(VarDataTest, CopiesShareTheObjectAndCountIt) {
  VarData a("text");
  IVarDataGuts* guts = a.getGuts();
  ASSERT_NE(guts, nullptr);
  EXPECT_EQ(References(guts), 1u);
  {
    VarData b(a);
    EXPECT_EQ(b.getGuts(), guts);
    EXPECT_EQ(References(guts), 2u);
  }
  // The inner block has ended and b has dropped its reference; a still holds the object, so its
  // count can be read.
  EXPECT_EQ(References(guts), 1u);
}

TEST_F(VarDataTest, AssignmentReleasesTheOldObjectOnceAndSharesTheNew) {
  VarData target("old");
  // A second holder keeps the old object alive, so that its count can still be read after target
  // lets go of it.
  VarData keepOld(target);
  IVarDataGuts* oldGuts = target.getGuts();
  VarData source("new");
  IVarDataGuts* newGuts = source.getGuts();
  ASSERT_EQ(References(oldGuts), 2u);

  target = source;
  EXPECT_EQ(target.getGuts(), newGuts);
  EXPECT_EQ(References(oldGuts), 1u);
  EXPECT_EQ(References(newGuts), 2u);

  // Releasing the old object before taking the new one could destroy it here, as both are the
  // same.
  target = target;  // self-assignment changes nothing
  EXPECT_EQ(target.getGuts(), newGuts);
  EXPECT_EQ(References(newGuts), 2u);

  VarData number;
  number.setDouble(1.0);
  number = source;  // a target without object
  EXPECT_EQ(References(newGuts), 3u);
  number.clear();
  EXPECT_EQ(number.getTypeCode(), VAR_EMPTY);
  EXPECT_EQ(References(newGuts), 2u);
}

TEST_F(VarDataTest, TextAndByteAssignmentsReplaceTheValue) {
  VarData v("first");
  v = u"second";
  EXPECT_EQ(v.getTypeCode(), VAR_UNICODE);
  EXPECT_EQ(v.toWStr(), WString(u"second"));
  v = "third";
  EXPECT_EQ(Narrow(v.toAStr()), "third");
  const uint8_t bytes[] = {5, 6};
  v.setRawBytes(bytes, 2);
  EXPECT_EQ(v.getTypeCode(), VAR_RAW);
  EXPECT_EQ(v.size(), 2u);
  // The cast selects the ANSI form, since a bare nullptr would fit the Unicode one equally well.
  // The value keeps the ANSI code but has no object.
  v = static_cast<const char*>(nullptr);
  EXPECT_EQ(v.getTypeCode(), VAR_ANSI);
  EXPECT_EQ(v.getGuts(), nullptr);
}

TEST_F(VarDataTest, ConstructorsMakeNoObjectForNothing) {
  EXPECT_EQ(VarData(static_cast<const char*>(nullptr)).getGuts(), nullptr);
  EXPECT_EQ(VarData(u"").getGuts(), nullptr);
  EXPECT_EQ(VarData(NString()).getGuts(), nullptr);
  EXPECT_EQ(VarData("abc", 0).getGuts(), nullptr);
  // A cell with both numbers 0 and an empty value counts as nothing; one non-zero number is enough
  // to need an object.
  EXPECT_EQ(VarData(uint16_t(0), uint16_t(0), VarData()).getGuts(), nullptr);
  EXPECT_NE(VarData(uint16_t(0), uint16_t(1), VarData()).getGuts(), nullptr);
  EXPECT_EQ(VarData(NString("ab\0c", 4)).size(), 4u);  // counted, not terminated
  VarData rel{qo::vok::RelTime(int32_t(5))};
  EXPECT_EQ(rel.getTypeCode(), VAR_SECONDS);
  EXPECT_EQ(rel.toDouble(), 5.0);
}

TEST_F(VarDataTest, SwapExchangesWholeValues) {
  VarData a("a");
  VarData b;
  b.setU64(9);
  IVarDataGuts* guts = a.getGuts();
  a.swap(b);
  EXPECT_EQ(b.getGuts(), guts);
  // The reference moves along with the pointer, so the count stays at 1.
  EXPECT_EQ(References(guts), 1u);
  uint64_t n = 0;
  EXPECT_TRUE(a.getU64(n));
  EXPECT_EQ(n, 9u);
}

// ---------------------------------------------------------------------------
// Containers

TEST_F(VarDataTest, SetAtTurnsAValueIntoAVectorWithTheOldValueFirst) {
  // Setting index 1 on a plain text first makes a vector with that text in slot 0, so the old
  // value is not lost.
  VarData v("first");
  v.setAt(1, VarData("second"));
  EXPECT_EQ(v.getTypeCode(), VAR_VECTOR);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(Narrow(Element(v, 0).toAStr()), "first");
  EXPECT_EQ(Narrow(Element(v, 1).toAStr()), "second");
  v.setAt(0, VarData("replaced"));
  EXPECT_EQ(Narrow(Element(v, 0).toAStr()), "replaced");
  EXPECT_EQ(v.size(), 2u);
}

TEST_F(VarDataTest, ChangingASharedContainerLeavesTheOtherHolderAlone) {
  VarData vec;
  vec.setAt(0, VarData("x"));
  VarData vecCopy(vec);
  // Two values hold the object at this point, so setAt has to give vec its own copy before it
  // changes anything; otherwise vecCopy would grow as well.
  vec.setAt(1, VarData("y"));
  EXPECT_NE(vec.getGuts(), vecCopy.getGuts());
  EXPECT_EQ(vec.size(), 2u);
  EXPECT_EQ(vecCopy.size(), 1u);
  // Back to one holder: vec has released the shared object after copying it.
  EXPECT_EQ(References(vecCopy.getGuts()), 1u);

  VarData dict;
  dict.makeDictionary();
  dict.setItem(VarData("k"), VarData("v"));
  VarData dictCopy(dict);
  dict.setItem(VarData("k2"), VarData("v2"));
  EXPECT_EQ(dict.size(), 2u);
  EXPECT_EQ(dictCopy.size(), 1u);

  // Not shared: changed in place.
  IVarDataGuts* own = dict.getGuts();
  // The earlier setItem already separated dict from dictCopy, so dict is the sole holder and the
  // pointer must stay the same.
  dict.setItem(VarData("k3"), VarData("v3"));
  EXPECT_EQ(dict.getGuts(), own);
}

TEST_F(VarDataTest, AContainerTakesItselfAsAnElementWithoutACycle) {
  VarData vec;
  vec.setAt(0, VarData("x"));
  // Storing the object inside itself would leave a reference that never goes away. The element is
  // instead the vector as it was before the call, with its one entry, as the size check below
  // shows.
  vec.setAt(1, vec);
  ASSERT_EQ(vec.size(), 2u);
  EXPECT_EQ(Element(vec, 1).size(), 1u);

  VarData dict;
  dict.makeDictionary();
  dict.setItem(VarData("self"), dict);
  EXPECT_EQ(dict.size(), 1u);
  // The fixture's leak check shows that no object keeps itself alive.
}

TEST_F(VarDataTest, SetItemNeedsADictionary) {
  VarData v("text");
  // Unlike setAt, setItem does not convert another kind of value; it refuses.
  EXPECT_THROW(v.setItem(VarData("k"), VarData("v")), TypeErrorException);
  VarData reset;
  // The code alone is enough for setItem, which makes the missing object on first use.
  reset.resetToType(VAR_DICTIONARY);  // a dictionary code without object
  reset.setItem(VarData("k"), VarData("v"));
  EXPECT_EQ(reset.size(), 1u);
}

TEST_F(VarDataTest, FlexDataUnwrapsOnlyItsOwnKind) {
  VarData flex;
  // The kind is right but there is nothing inside to take out, so unwrapping must report false.
  flex.resetToType(VAR_FLEXDATA);
  EXPECT_FALSE(flex.unwrapFlexData());  // without object
  VarData text("t");
  EXPECT_FALSE(text.unwrapFlexData());
}

}  // namespace

/*
 * Checks the conversion between bytes and 16-bit units in both directions, and how the decoder
 * reports bad input. Measuring, decoding one character, converting into a buffer and allocating a
 * result are separate entry points that must accept and reject the same sequences. Each unit is
 * coded on its own in one to three bytes, so surrogate pairs are not joined and four-byte forms
 * are refused.
 */
#include "qo/vok/Utf8ToWide.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qo/vok/Exception.h"
#include "qo/vok/WideToUtf8.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace {

using exception::BufferOverflow;
using exception::InvalidArgument;
using exception::InvalidSequence;
const char* const kFile = "qo/vok/Utf8ToWide";

typedef std::vector<u8> Bytes;
typedef std::u16string Units;

// Measures first, then converts into a buffer of exactly that size; a disagreement between the two
// passes shows as a wrong count or an exception for lack of room.
Units Decode(const Bytes& b) {
  const u8* p = b.data();
  const u8* end = p + b.size();
  Units out(Utf8ToWideLength(p, end), 0);
  const u32 n = ConvertUtf8ToWide(p, end, &out[0], &out[0] + out.size());
  EXPECT_EQ(n, out.size());
  return out;
}

Bytes Encode(const Units& u) {
  const WChar* p = u.data();
  // One spare byte keeps the buffer from being empty; the resize to the written count drops it
  // again.
  Bytes out(WideToUtf8Length(p, p + u.size(), 0xFFFFFFFBu) + 1);
  const u32 n = ConvertWideToUtf8(p, p + u.size(), out.data(), out.data() + out.size());
  out.resize(n);
  return out;
}

struct Form {
  Units units;
  Bytes bytes;
};

// The values sit on both sides of each change in byte count: 0x7F and 0x80, 0x7FF and 0x800. As an
// example, 0xE9 splits into 3 and 0x29, giving 0xC0 + 3 = 0xC3 and 0x80 + 0x29 = 0xA9.
const Form kForms[] = {
    {Units(1, 0x0000), {0x00}},
    {u"A", {0x41}},
    {Units(1, 0x7F), {0x7F}},
    {Units(1, 0x80), {0xC2, 0x80}},
    {Units(1, 0xE9), {0xC3, 0xA9}},
    {Units(1, 0x7FF), {0xDF, 0xBF}},
    {Units(1, 0x800), {0xE0, 0xA0, 0x80}},
    {Units(1, 0x20AC), {0xE2, 0x82, 0xAC}},
    {Units(1, 0xFFFF), {0xEF, 0xBF, 0xBF}},
    // Each surrogate half is a character of its own.
    {Units{0xD83D, 0xDE00}, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
};

TEST(Utf8, ByteFormsBothWays) {
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.units[0]);
    EXPECT_EQ(Encode(f.units), f.bytes);
    EXPECT_EQ(Decode(f.bytes), f.units);
    WChar unit = 0x1234;
    // The call decodes one unit, so the surrogate row expects 6 / 2 = 3 bytes. With true as the
    // last argument the length is the same but the unit is stored as zero.
    EXPECT_EQ(DecodeUtf8Sequence(unit, f.bytes.data(), false), f.bytes.size() / f.units.size());
    EXPECT_EQ(unit, f.units[0]);
    EXPECT_EQ(DecodeUtf8Sequence(unit, f.bytes.data(), true), f.bytes.size() / f.units.size());
    EXPECT_EQ(unit, 0);
  }
}

// Every decoding path rejects the same sequences with the same line.
TEST(Utf8, InvalidSequencesTable) {
  struct Case {
    Bytes bytes;
    u32 line;
  } const cases[] = {
      {{0xC0, 0x80}, 62}, {{0xC1, 0xBF}, 62},       {{0x80}, 62},
      {{0x80, 0x41}, 62}, {{0xBF, 0x80}, 62},       {{0xC3, 0x41}, 62},
      {{0xC3, 0xC3}, 62}, {{0xE0, 0x80, 0x80}, 76}, {{0xE0, 0x9F, 0xBF}, 76},
      {{0xE2, 0x41, 0x80}, 76}, {{0xE2, 0x82, 0x41}, 76}, {{0xF0, 0x9F, 0x98, 0x80}, 151},
      {{0xFF}, 151},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const u8* p = c.bytes.data();
    const u8* end = p + c.bytes.size();
    WChar unit;
    WChar out[8];
    EXPECT_THROW_AT(InvalidSequence, Utf8ToWideLength(p, end), kFile, c.line);
    EXPECT_THROW_AT(InvalidSequence, DecodeUtf8Char(p, end, unit), kFile, c.line);
    EXPECT_THROW_AT(InvalidSequence, ConvertUtf8ToWide(p, end, out, out + 8), kFile, c.line);
    // The delete[] frees the array should the call return instead of throwing.
    EXPECT_THROW_AT(InvalidSequence, delete[] Utf8ToWide(reinterpret_cast<const char*>(p),
                                                          static_cast<u32>(c.bytes.size())),
                    kFile, c.line);
  }
}

// Sequences cut off by the end of the input are found without reading past
// it, also by the conversion that expects counted input.
TEST(Utf8, TruncatedSequencesTable) {
  const Bytes cases[] = {{0xC3}, {0xE2}, {0xE2, 0x82}, {0x41, 0xE0, 0xA0}};
  for (const Bytes& b : cases) {
    SCOPED_TRACE(b.size());
    // Exactly sized heap copies, so the sanitizer sees any read past the end.
    std::unique_ptr<u8[]> copy(new u8[b.size()]);
    std::copy(b.begin(), b.end(), copy.get());
    const u8* p = copy.get();
    const u8* end = p + b.size();
    // DecodeUtf8Char handles one character, so for the last row it has to start behind the
    // complete 0x41 to meet the cut sequence.
    const u8* last = b.size() > 2 && b[0] == 0x41 ? p + 1 : p;
    WChar unit;
    WChar out[8];
    EXPECT_THROW_AT(InvalidSequence, Utf8ToWideLength(p, end), kFile, 171);
    EXPECT_THROW_AT(InvalidSequence, DecodeUtf8Char(last, end, unit), kFile, 323);
    EXPECT_THROW_AT(InvalidSequence, ConvertUtf8ToWide(p, end, out, out + 8), kFile, 323);
    // The line is that of the measuring pass, which runs before the conversion.
    EXPECT_THROW_AT(InvalidSequence,
                    delete[] Utf8ToWide(reinterpret_cast<const char*>(p), static_cast<u32>(b.size())),
                    kFile, 171);
  }
}

TEST(Utf8, DecodeCharWalksAndStopsAtEnd) {
  const Bytes b = {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC};
  const u8* p = b.data();
  const u8* end = p + b.size();
  WChar unit;
  p = DecodeUtf8Char(p, end, unit);
  EXPECT_EQ(unit, 0x41);
  p = DecodeUtf8Char(p, end, unit);
  EXPECT_EQ(unit, 0xE9);
  p = DecodeUtf8Char(p, end, unit);
  EXPECT_EQ(unit, 0x20AC);
  EXPECT_EQ(p, end);
  unit = 7;
  // At the end the pointer stays put and the unit becomes zero. Since a zero byte also decodes to
  // zero, a loop must test the pointer, not the unit.
  EXPECT_EQ(DecodeUtf8Char(p, end, unit), end);
  EXPECT_EQ(unit, 0);
  EXPECT_EQ(DecodeUtf8Char(nullptr, nullptr, unit), nullptr);
}

// A null or reversed output range is refused, while a null input range simply counts as empty.
TEST(Utf8, ConvertToWideArgumentsAndRoom) {
  const Bytes b = {0x61, 0x62, 0x63};
  const u8* p = b.data();
  WChar out[3];
  EXPECT_THROW_AT(InvalidArgument, ConvertUtf8ToWide(p, p + 3, nullptr, nullptr), kFile, 272);
  EXPECT_THROW_AT(InvalidArgument, ConvertUtf8ToWide(p, p + 3, out + 1, out), kFile, 272);
  EXPECT_EQ(ConvertUtf8ToWide(nullptr, nullptr, out, out + 3), 0u);
  EXPECT_EQ(Utf8ToWideLength(nullptr, nullptr), 0u);
  // Room is checked as the output is written, so the units that fit are already stored when the
  // exception leaves.
  EXPECT_THROW_AT(BufferOverflow, ConvertUtf8ToWide(p, p + 3, out, out + 2), kFile, 299);
  EXPECT_EQ(out[0], u'a');
  EXPECT_EQ(out[1], u'b');
}

// The result is a terminated array that the caller releases with delete[]. Empty input, null or
// not, still gives an array holding the terminator.
TEST(Utf8, AllocatingConversion) {
  std::unique_ptr<WChar[]> none(Utf8ToWide(nullptr, 0));
  EXPECT_EQ(none[0], 0);
  std::unique_ptr<WChar[]> text(Utf8ToWide("h\xC3\xA9!", 4));
  EXPECT_EQ(Units(text.get()), u"h\u00e9!");
  std::unique_ptr<WChar[]> empty(Utf8ToWide("", 0));
  EXPECT_EQ(empty[0], 0);
}

}  // namespace
}  // namespace vok
}  // namespace qo

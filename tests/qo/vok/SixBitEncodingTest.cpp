/*
 * Checks the text encoding that turns each three bytes into four printable characters of six bits
 * each. Encode and Decode wrap the library calls in standard containers so that cases can be
 * compared directly. Fixed cases pin the exact characters, generated bytes cover each length from
 * 0 to 70, and further cases decode texts the encoder does not produce. The two length functions
 * are checked against the real sizes along the way.
 */
#include "qo/vok/SixBitEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qo::vok::AutoBuffer;
using qo::vok::DecodeBinaryText;
using qo::vok::EncodeBinaryText;
using qo::vok::NString;
using qo::vok::u32;
using qo::vok::u8;

std::string Encode(const std::vector<u8>& bytes) {
  NString text;
  EncodeBinaryText(text, bytes.data(), static_cast<qo::vok::i32>(bytes.size()));
  return std::string(text.c_str(), text.length());
}

std::vector<u8> Decode(const std::string& text) {
  AutoBuffer bytes;
  DecodeBinaryText(bytes, NString(text.data(), static_cast<u32>(text.size())));
  const u8* p = bytes.data();
  return std::vector<u8>(p, p + bytes.size());
}

// Deterministic bytes of every value, without a library generator.
std::vector<u8> Pattern(size_t n) {
  std::vector<u8> bytes(n);
  u32 x = 0x9E3779B9u;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps, so the sequence is the same on every host. The top byte is used
    // because the low bits of such a generator repeat after few steps.
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<u8>(x >> 24);
  }
  return bytes;
}

struct EncodeCase {
  std::vector<u8> bytes;
  std::string text;
};

TEST(SixBitEncoding, EncodesEveryLengthClass) {
  // Bits are taken from the top, six at a time, and added to '!'. For 0x4D they are 010011 and 01
  // filled up to 010000, that is 19 and 16, which gives '4' and '1'. A short last group has no
  // padding characters.
  const EncodeCase cases[] = {
      {{}, ""},
      {{0x00}, "!!"},
      {{0xFF}, "`Q"},
      {{0x4D}, "41"},
      {{0xFF, 0xFF}, "``]"},
      {{0x01, 0x02}, "!1)"},
      {{0x00, 0x00, 0x00}, "!!!!"},
      {{0xFF, 0xFF, 0xFF}, "````"},
      {{0x4D, 0x61, 0x6E}, "47&O"},
      {{0x12, 0x34, 0x56, 0x78}, "%D27?!"},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x01}, "XKW_\\Q%"},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(Encode(c.bytes), c.text) << c.bytes.size() << " bytes";
    EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
  }
}

TEST(SixBitEncoding, RoundTripsEveryLengthWithinTheAlphabet) {
  for (size_t n = 0; n <= 70; ++n) {
    const std::vector<u8> bytes = Pattern(n);
    const std::string text = Encode(bytes);
    // One leftover byte takes two characters and two take three. For n = 70 that is 4 * 23 + 2 =
    // 94.
    const size_t expected = 4 * (n / 3) + (n % 3 != 0 ? n % 3 + 1 : 0);
    ASSERT_EQ(text.size(), expected) << n;
    EXPECT_EQ(qo::vok::BinaryTextLength(static_cast<qo::vok::i32>(n)), expected);
    for (char c : text) {
      EXPECT_TRUE(c >= '!' && c <= '`') << n << ": " << static_cast<int>(c);
    }
    EXPECT_EQ(Decode(text), bytes) << n;
  }
}

TEST(SixBitEncoding, EveryByteValueRoundTrips) {
  std::vector<u8> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i);
  const std::string text = Encode(bytes);
  // 256 bytes are 85 full groups and one byte over: 340 + 2.
  EXPECT_EQ(text.size(), 342u);
  EXPECT_EQ(Decode(text), bytes);
}

TEST(SixBitEncoding, NoBytesOrANegativeCountGiveTheEmptyText) {
  const u8 byte = 0x41;
  NString text("old");
  EXPECT_EQ(&EncodeBinaryText(text, &byte, 0), &text);
  EXPECT_TRUE(text.empty());
  text = "old";
  EncodeBinaryText(text, &byte, -5);
  EXPECT_TRUE(text.empty());
}

struct DecodeCase {
  std::string text;
  std::vector<u8> bytes;
};

// Texts the encoder never makes still decode, by the low six bits of each
// character's distance from '!'; the same on hosts with signed and unsigned
// char.
TEST(SixBitEncoding, DecodesAnyTextWithoutRejecting) {
  // Six bits left over are not a whole byte, so "!" gives nothing and a fifth character adds
  // nothing. For "\xFF" the distance from '!' is 222 with unsigned char and -34 with signed; the
  // low six bits are 30 either way.
  const DecodeCase cases[] = {
      {"", {}},
      {"!", {}},
      {"!!!!!", {0x00, 0x00, 0x00}},
      {"````a", {0xFF, 0xFF, 0xFF}},
      {"````Q", {0xFF, 0xFF, 0xFF}},
      {"!\"#$%", {0x00, 0x10, 0x83}},
      {"aaaa", {0x00, 0x00, 0x00}},
      {" ~~~", {0xFD, 0xD7, 0x5D}},
      {"\xFF\xFF", {0x79}},
      {std::string("\0\0", 2), {0x7D}},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(Decode(c.text), c.bytes) << c.text.size() << " characters";
    EXPECT_EQ(qo::vok::BinaryTextDecodedLength(static_cast<u32>(c.text.size())), c.bytes.size());
  }
}

TEST(SixBitEncoding, DecodingReplacesTheResult) {
  AutoBuffer result(reinterpret_cast<const u8*>("stale"), 5);
  // A copy made before decoding must keep the old bytes when the result is replaced.
  AutoBuffer shared = result;
  EXPECT_EQ(&DecodeBinaryText(result, NString("47&O")), &result);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.data()), 3), "Man");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(shared.data()), shared.size()), "stale");
  DecodeBinaryText(result, NString());
  EXPECT_EQ(result.size(), 0u);
}

}  // namespace

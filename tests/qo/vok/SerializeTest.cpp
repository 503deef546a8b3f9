/*
 * Checks the wire form of integers, strings and GUIDs, and how reading and writing behave at the
 * end of a buffer. Serialize and Deserialize take a cursor by reference and an end pointer, and
 * move the cursor past what they handled, so that calls can follow one another. When a call
 * throws, the cursor has to stay where it was, and the tests check that for both directions. Most
 * expected values are literal bytes, so they hold whatever the byte order of the host.
 */
#include "qo/vok/Serialize.h"

#include <gtest/gtest.h>

#include <vector>

#include "qo/vok/Exception.h"
#include "qo/vok/Guid.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace {

using exception::BufferOverflow;
using exception::DeserializationError;
using exception::InvalidSequence;
typedef std::vector<u8> Bytes;

// Returns just the bytes that Serialize produced: the buffer starts larger than needed and is cut
// to the distance the cursor moved. A wrong cursor step therefore shows up as a wrong length.
template <class T>
Bytes Written(const T& v, u32 room = 64) {
  Bytes out(room, 0xEE);
  u8* cursor = out.data();
  Serialize(v, cursor, out.data() + out.size());
  out.resize(static_cast<std::size_t>(cursor - out.data()));
  return out;
}

TEST(Serialize, IntegersGoLeastSignificantByteFirst) {
  EXPECT_EQ(Written(static_cast<u16>(0xABCD)), (Bytes{0xCD, 0xAB}));
  EXPECT_EQ(Written(static_cast<u32>(0x11223344)), (Bytes{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(Written(static_cast<u64>(0x0102030405060708ull)),
            (Bytes{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(Written(static_cast<i32>(-2)), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));

  // Three values back to back, 4 + 2 + 8 bytes, read through one cursor that must finish exactly
  // at the end.
  const Bytes in{0x44, 0x33, 0x22, 0x11, 0xCD, 0xAB, 1, 2, 3, 4, 5, 6, 7, 8};
  const u8* cursor = in.data();
  const u8* const end = in.data() + in.size();
  u32 a = 0;
  u16 b = 0;
  u64 c = 0;
  Deserialize(a, cursor, end);
  Deserialize(b, cursor, end);
  Deserialize(c, cursor, end);
  EXPECT_EQ(a, 0x11223344u);
  EXPECT_EQ(b, 0xABCDu);
  EXPECT_EQ(c, 0x0807060504030201ull);
  EXPECT_EQ(cursor, end);
  EXPECT_EQ(SerializationSize<u16>(), 2u);
  EXPECT_EQ(SerializationSize<u64>(), 8u);
  EXPECT_EQ(SerializationSize<_GUID>(), 16u);
}

// Every short or overrun cursor throws without file or line and stays put.
TEST(Serialize, ShortRoomThrowsAndLeavesTheCursor) {
  u8 buffer[16] = {};
  // Each case gives the cursor and the end as offsets into the same buffer. The start may lie
  // beyond the limit, as in 6 against 4, where the room left is negative and would look huge if it
  // were taken as unsigned.
  struct Case {
    const char* name;
    u32 start;  // cursor offset
    u32 limit;  // end offset
    void (*write)(u8*&, const u8*);
    void (*read)(const u8*&, const u8*);
  } const cases[] = {
      {"u64 with 7 left", 0, 7, [](u8*& c, const u8* e) { Serialize(u64(1), c, e); },
       [](const u8*& c, const u8* e) { u64 v; Deserialize(v, c, e); }},
      {"u32 with 3 left", 5, 8, [](u8*& c, const u8* e) { Serialize(u32(1), c, e); },
       [](const u8*& c, const u8* e) { u32 v; Deserialize(v, c, e); }},
      {"u16 past the end", 6, 4, [](u8*& c, const u8* e) { Serialize(u16(1), c, e); },
       [](const u8*& c, const u8* e) { u16 v; Deserialize(v, c, e); }},
      {"u16 at the end", 4, 4, [](u8*& c, const u8* e) { Serialize(u16(1), c, e); },
       [](const u8*& c, const u8* e) { u16 v; Deserialize(v, c, e); }},
      {"string past the end", 9, 8, [](u8*& c, const u8* e) { Serialize(WString(), c, e); },
       [](const u8*& c, const u8* e) { WString v; Deserialize(v, c, e); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    u8* w = buffer + k.start;
    EXPECT_THROW_AT(BufferOverflow, k.write(w, buffer + k.limit), nullptr, 0);
    EXPECT_EQ(w, buffer + k.start);
    const u8* r = buffer + k.start;
    EXPECT_THROW_AT(DeserializationError, k.read(r, buffer + k.limit), nullptr, 0);
    EXPECT_EQ(r, buffer + k.start);
  }
  // The buffer began as zeros, so this shows that no failed write stored part of its value.
  for (u8 b : buffer) EXPECT_EQ(b, 0);
}

TEST(Serialize, StringWireForm) {
  // A string is a 4-byte count, least significant byte first, and then its UTF-8 bytes. The count
  // is in bytes, not characters: "A" takes 1 and the euro sign 3, which gives 4 for two
  // characters.
  struct Case {
    const char* name;
    WString text;
    Bytes wire;
  } const cases[] = {
      {"empty", WString(), {0, 0, 0, 0}},
      {"U+00E9", WString(u"\u00E9"), {0x02, 0, 0, 0, 0xC3, 0xA9}},
      {"A and euro", WString(u"A\u20AC"), {0x04, 0, 0, 0, 0x41, 0xE2, 0x82, 0xAC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SerializationSize(c.text), c.wire.size());
    EXPECT_EQ(Written(c.text), c.wire);
    // Starts with other text to show that reading replaces the string and does not append to it.
    WString back(u"previous contents");
    const u8* cursor = c.wire.data();
    Deserialize(back, cursor, c.wire.data() + c.wire.size());
    EXPECT_EQ(cursor, c.wire.data() + c.wire.size());
    EXPECT_EQ(back.compare(c.text), 0);
  }
}

TEST(Serialize, StringThatDoesNotFitWritesNothing) {
  const WString text(u"abcdef");
  // One byte short: 4 for the count and 6 for the letters. The count alone would fit, so the whole
  // size has to be checked before anything is written.
  Bytes out(9, 0xEE);  // needs 10
  u8* cursor = out.data();
  EXPECT_THROW_AT(BufferOverflow, Serialize(text, cursor, out.data() + out.size()), nullptr, 0);
  EXPECT_EQ(cursor, out.data());
  EXPECT_EQ(out, Bytes(9, 0xEE));
}

TEST(Deserialize, BadStringCountsAndBytes) {
  // Each wire form is followed by nothing else; the count is tested against
  // what remains, never by forming cursor + count.
  struct Case {
    const char* name;
    Bytes wire;
    bool invalidSequence;  // else DeserializationError
  } const cases[] = {
      {"count 5 with 4 bytes", {5, 0, 0, 0, 'a', 'b', 'c', 'd'}, false},
      {"count 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'}, false},
      {"count 0x80000000", {0, 0, 0, 0x80, 'a'}, false},
      {"count 0xFFFFFFFC", {0xFC, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'}, false},
      {"3 bytes of a count", {1, 0, 0}, false},
      {"malformed UTF-8", {2, 0, 0, 0, 0xC3, 0x28}, true},
      {"sequence cut by the count", {1, 0, 0, 0, 0xC3, 0xA9}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WString s(u"kept");
    const u8* cursor = c.wire.data();
    const u8* const end = c.wire.data() + c.wire.size();
    if (c.invalidSequence) {
      EXPECT_THROW(Deserialize(s, cursor, end), InvalidSequence);
    } else {
      EXPECT_THROW_AT(DeserializationError, Deserialize(s, cursor, end), nullptr, 0);
    }
    // The count itself was readable in most of these cases, yet the cursor must be back in front
    // of it and the target must keep its old text.
    EXPECT_EQ(cursor, c.wire.data());
    EXPECT_EQ(s.compare(WString(u"kept")), 0);
  }
}

TEST(Serialize, GuidWireFormIsTheSameOnEveryHost) {
  const Guid g(WString(u"{DD3BEBD7-191F-4B53-9CEF-92FF71015414}"));
  // The first three fields, of 4, 2 and 2 bytes, go least significant byte first, so DD3BEBD7
  // begins with D7. The last eight bytes keep the order in which they are written in the text.
  const Bytes expected{0xD7, 0xEB, 0x3B, 0xDD, 0x1F, 0x19, 0x53, 0x4B,
                       0x9C, 0xEF, 0x92, 0xFF, 0x71, 0x01, 0x54, 0x14};
  EXPECT_EQ(Written(g), expected);
  // The same object seen as its _GUID base must give the same bytes as the Guid.
  EXPECT_EQ(Written(static_cast<const _GUID&>(g)), expected);
  Bytes room(15, 0);
  u8* cursor = room.data();
  EXPECT_THROW_AT(BufferOverflow, Serialize<_GUID>(g, cursor, room.data() + room.size()), nullptr, 0);
  EXPECT_EQ(cursor, room.data());
}

TEST(Serialize, ByteReversal) {
  EXPECT_EQ(SwapByteOrder(0x11223344u), 0x44332211u);
  const u8 src[3] = {1, 2, 3};
  u8 dst[3] = {};
  // Both functions reverse the bytes between separate buffers. An odd size has a middle byte that
  // stays in place.
  StoreReversed(3, dst, src);
  EXPECT_EQ(Bytes(dst, dst + 3), (Bytes{3, 2, 1}));
  LoadReversed(3, dst, src);
  EXPECT_EQ(Bytes(dst, dst + 3), (Bytes{3, 2, 1}));
}

}  // namespace
}  // namespace vok
}  // namespace qo

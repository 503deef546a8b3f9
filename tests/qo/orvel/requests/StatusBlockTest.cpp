/*
 * Checks how a status block is read from the wire and merged into a stored one. A block starts
 * with its own length and a 16-bit mask, and the mask says which fields follow, in bit order.
 * Reading moves the cursor by the stated length, so blocks can stand one after another. Data that
 * ends too early throws and leaves the cursor alone, while content that cannot be understood makes
 * deserialize return false and reading goes on. A merge goes by the mask of the received block.
 */
#include "qo/orvel/requests/StatusBlock.h"

#include <gtest/gtest.h>

#include "testing/WireBytes.h"
#include "qo/vok/Exception.h"
#include "testing/ExpectThrowAt.h"

using qo::orvel::requests::ConnectionStatus;
using qo::orvel::requests::StatusBlock;
using qo::vok::WString;
using testing_support::WireBytes;

namespace {

// A block: u32 length (the whole block) then the mask and fields.
WireBytes Block(const WireBytes& maskAndFields, qo::vok::u32 padding = 0) {
  WireBytes b;
  // The length counts its own 4 bytes and the padding too: 6 bytes of mask and fields with 10 of
  // padding give 20.
  b.u32(4 + maskAndFields.size() + padding).append(maskAndFields);
  for (qo::vok::u32 i = 0; i < padding; ++i) b.u8(0xEE);
  return b;
}

// The count is in bytes, not characters, and no terminator follows: a text with one two-byte UTF-8
// character counts one more than its characters.
WireBytes Text(const char* utf8) {
  WireBytes t;
  const std::string s(utf8);
  t.u32(static_cast<qo::vok::u32>(s.size()));
  for (char ch : s) t.u8(static_cast<qo::vok::u8>(ch));
  return t;
}

// The first number of each progress pair starts at 1, not 0, as does the same field after a reset.
TEST(StatusBlockTest, StartsWithEveryDefault) {
  StatusBlock b;
  EXPECT_EQ(b.fieldMask, 0);
  EXPECT_EQ(b.status, static_cast<ConnectionStatus>(0));
  EXPECT_EQ(b.code, 0u);
  EXPECT_TRUE(b.message.empty());
  EXPECT_TRUE(b.progressText1.empty());
  EXPECT_EQ(b.progressNumber1, 1u);
  EXPECT_EQ(b.progressNumber2, 0u);
  EXPECT_TRUE(b.progressText2.empty());
  EXPECT_EQ(b.progressNumber3, 1u);
  EXPECT_EQ(b.progressNumber4, 0u);
  EXPECT_EQ(b.returnValue.getTypeCode(), VAR_EMPTY);
}

// 0x03FF sets the ten bits from 0x001 for the status up to 0x200 for the return value, so the
// fields follow in exactly this order. The return value has a length of its own in front, then a
// type code and, here, the eight little-endian bytes of the double 2.0.
TEST(StatusBlockTest, ReadsEveryFieldInBitOrder) {
  WireBytes fields;
  fields.u16(0x03FF)
      .u32(9)
      .u32(0x80000005u)
      .append(Text("done"))
      .append(Text("step \xC3\xA9"))
      .u32(3)
      .u32(4)
      .append(Text("b"))
      .u32(5)
      .u32(6)
      .prefixed(WireBytes().u32(3).bytes({0, 0, 0, 0, 0, 0, 0, 0x40}));
  const WireBytes wire = Block(fields);
  StatusBlock b;
  const qo::vok::u8* cursor = wire.data();
  b.deserialize(cursor, wire.end());
  EXPECT_EQ(cursor, wire.end());
  EXPECT_EQ(b.fieldMask, 0x03FF);
  EXPECT_EQ(b.status, qo::orvel::requests::kStatusFinished);
  EXPECT_EQ(b.code, 0x80000005u);
  EXPECT_EQ(b.message, WString(u"done"));
  EXPECT_EQ(b.progressText1, WString(u"step \u00E9"));
  EXPECT_EQ(b.progressNumber1, 3u);
  EXPECT_EQ(b.progressNumber2, 4u);
  EXPECT_EQ(b.progressText2, WString(u"b"));
  EXPECT_EQ(b.progressNumber3, 5u);
  EXPECT_EQ(b.progressNumber4, 6u);
  double d = 0;
  EXPECT_TRUE(b.returnValue.getDouble(d));
  EXPECT_EQ(d, 2.0);
}

TEST(StatusBlockTest, TheBlockLengthDecidesWhereReadingGoesOn) {
  // Length 20, mask 0x001: 10 bytes used, 10 skipped.
  const WireBytes wire = Block(WireBytes().u16(0x001).u32(4), 10);
  ASSERT_EQ(wire.size(), 20u);
  StatusBlock b;
  const qo::vok::u8* cursor = wire.data();
  b.deserialize(cursor, wire.end());
  EXPECT_EQ(cursor, wire.data() + 20);
  EXPECT_EQ(b.status, qo::orvel::requests::kStatusConnected);

  // Bits 0x400 and up carry nothing.
  const WireBytes high = Block(WireBytes().u16(0xFC02).u32(7));
  cursor = high.data();
  StatusBlock h;
  h.deserialize(cursor, high.end());
  EXPECT_EQ(h.code, 7u);
  EXPECT_EQ(cursor, high.end());
}

TEST(StatusBlockTest, ShortDataThrows) {
  StatusBlock b;
  // The block claims one byte more than there is.
  WireBytes tooLong = WireBytes().u32(8).u16(0).bytes({0});
  const qo::vok::u8* cursor = tooLong.data();
  EXPECT_THROW_AT(qo::vok::exception::DeserializationError, b.deserialize(cursor, tooLong.end()),
                  "qo/orvel/requests/StatusBlock", 141);
  EXPECT_EQ(cursor, tooLong.data());

  // Fields are read against the data's end, not the block's length.
  struct Case {
    const char* name;
    WireBytes wire;
  };
  // The stated lengths of 6 and 4 fit the data, so these blocks pass the length check and fail
  // later. In the first, the u32 status starts at byte 6 and only two bytes are left.
  const Case cases[] = {
      {"number past the end", WireBytes().u32(6).u16(0x001).bytes({1, 2})},
      {"text count past the end", WireBytes().u32(6).u16(0x004).u32(5).bytes({'a'})},
      {"return value past the end", WireBytes().u32(6).u16(0x200).u32(9).u32(2)},
      {"no mask", WireBytes().u32(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qo::vok::u8* at = c.wire.data();
    StatusBlock s;
    EXPECT_THROW_AT(qo::vok::exception::DeserializationError, s.deserialize(at, c.wire.end()), nullptr, 0);
    EXPECT_EQ(at, c.wire.data());
  }
}

// The lengths in front of texts and values let the reader step over bad content and take the
// fields behind it. In the first case 0xFF is no UTF-8, yet the progress text after it is still
// read.
TEST(StatusBlockTest, FieldsThatAreNoTextOrValueArePassedOver) {
  struct Case {
    const char* name;
    WireBytes fields;
  };
  const Case cases[] = {
      {"a message that is not UTF-8",
       WireBytes().u16(0x00F).u32(9).u32(0).u32(1).u8(0xFF).append(Text("next"))},
      {"a progress text that is not UTF-8",
       WireBytes().u16(0x04B).u32(9).u32(0).u32(2).bytes({0xC3, 0x28}).append(Text("next"))},
      {"a return value of no known type",
       WireBytes().u16(0x243).u32(9).u32(0).append(Text("next")).prefixed(WireBytes().u32(0x1777))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Another block follows, and is still read.
    const WireBytes first = Block(c.fields, 2);
    WireBytes wire = first;
    wire.append(Block(WireBytes().u16(0x002).u32(7)));
    const qo::vok::u8* cursor = wire.data();
    StatusBlock b;
    // False reports the skipped field, but the cursor stands behind the block, its 2 padding bytes
    // included, ready for the next one.
    EXPECT_FALSE(b.deserialize(cursor, wire.end()));
    EXPECT_EQ(cursor, wire.data() + first.size());
    EXPECT_EQ(b.status, qo::orvel::requests::kStatusFinished);
    // The text lands in progressText1 in the first case and in progressText2 in the other two.
    EXPECT_TRUE(b.progressText1 == WString(u"next") || b.progressText2 == WString(u"next") ||
                b.message == WString(u"next"));
    StatusBlock after;
    EXPECT_TRUE(after.deserialize(cursor, wire.end()));
    EXPECT_EQ(after.code, 7u);
  }
}

// A mask of 0 still takes two bytes, so the smallest block has 6. Its default values must not
// overwrite what is stored.
TEST(StatusBlockTest, AnEmptyMaskMergesNothing) {
  StatusBlock stored;
  stored.fieldMask = 0x005;
  stored.status = qo::orvel::requests::kStatusConnected;
  stored.message = u"kept";
  StatusBlock received;
  const WireBytes wire = Block(WireBytes().u16(0));
  ASSERT_EQ(wire.size(), 6u);
  const qo::vok::u8* cursor = wire.data();
  received.deserialize(cursor, wire.end());
  stored.merge(received);
  EXPECT_EQ(stored.fieldMask, 0x005);
  EXPECT_EQ(stored.status, qo::orvel::requests::kStatusConnected);
  EXPECT_EQ(stored.message, WString(u"kept"));
}

// The masks are joined, 0x005 | 0x203 = 0x207, and the fields named by the received mask are
// swapped. The code moves although the stored mask lacked its bit. Bit 0x004 is absent from 0x203,
// so the received message is ignored and the stored one stays.
TEST(StatusBlockTest, MergeTakesTheReceivedFieldsAndHandsBackTheOld) {
  StatusBlock stored;
  stored.fieldMask = 0x005;
  stored.status = qo::orvel::requests::kStatusConnected;
  stored.code = 1;
  stored.message = u"stored message";
  stored.returnValue = VarData("old");

  StatusBlock received;
  received.fieldMask = 0x203;
  received.status = qo::orvel::requests::kStatusFinished;
  received.code = 0x80000005u;
  received.message = u"ignored";
  received.returnValue = VarData("new");

  stored.merge(received);
  EXPECT_EQ(stored.fieldMask, 0x207);
  EXPECT_EQ(stored.status, qo::orvel::requests::kStatusFinished);
  EXPECT_EQ(stored.code, 0x80000005u);
  EXPECT_EQ(stored.message, WString(u"stored message"));
  EXPECT_STREQ(stored.returnValue.toAStr().c_str(), "new");
  // The scratch block holds what was replaced.
  EXPECT_EQ(received.status, qo::orvel::requests::kStatusConnected);
  // Because of the swap, a received block no longer holds its own values after a merge.
  EXPECT_EQ(received.code, 1u);
  EXPECT_STREQ(received.returnValue.toAStr().c_str(), "old");
}

// A maintainer must not take reset for a full clearing: the old return value stays readable. The
// cleared mask keeps a merge from passing it on.
TEST(StatusBlockTest, ResetKeepsTheReturnValue) {
  StatusBlock b;
  b.fieldMask = 0x3FF;
  b.progressNumber1 = 9;
  b.message = u"m";
  b.returnValue.setU32(3);
  b.reset();
  EXPECT_EQ(b.fieldMask, 0);
  EXPECT_EQ(b.progressNumber1, 1u);
  EXPECT_TRUE(b.message.empty());
  EXPECT_EQ(b.returnValue.getTypeCode(), VAR_U32);
}

}  // namespace

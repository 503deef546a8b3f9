/*
 * Checks the byte layout of the messages a request writer exchanges with its peer, and the folding
 * of GUIDs into request ids. Outgoing messages are measured with serializationSize, serialized
 * through a moving cursor and compared byte for byte with a WireBytes value built by hand.
 * Incoming preambles and status entries go the other way: hand-built bytes are deserialized, then
 * fields and final cursor position are compared. Messages open with the same eight bytes, a u32
 * total length, a u16 type and a reserved u16, all little-endian. The failure tests use buffers or
 * lengths that miss by a few bytes.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "orvel/qmstatic/WireBytes.h"
#include "qo/orvel/requests/BaseRequest.h"
#include "qo/orvel/requests/netmessages/Preamble.h"
#include "qo/orvel/requests/netmessages/ReleasedIdsMessage.h"
#include "qo/orvel/requests/netmessages/RequestId.h"
#include "qo/orvel/requests/netmessages/RequestMessage.h"
#include "qo/orvel/requests/netmessages/StatusEntry.h"
#include "qo/vok/Exception.h"
#include "testing/ExpectThrowAt.h"

using namespace qo::orvel::requests;
using namespace qo::orvel::requests::netmessages;
using qo::vok::u8;
using testing_support::WireBytes;

namespace {

// Overrides no serialization method, so its body is whatever BaseRequest writes by itself: six
// bytes that begin with their own length, 6.
class SixByteRequest : public BaseRequest {
 public:
  SixByteRequest() : BaseRequest(1, nullptr) {}
  _GUID getRequestType() const override {
    // The bytes all differ, so a wrong byte order shows: the first three fields go out
    // little-endian (33 22 11 00, 55 44, 77 66), the last eight bytes as they stand.
    return _GUID{0x00112233u, 0x4455u, 0x6677u, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  }
  qo::vok::u32 process() override { return 0; }
};

TEST(ReleasedIdsMessageTest, ThreeIds) {
  ReleasedIdsMessage m;
  EXPECT_TRUE(m.isEmpty());
  // Eight preamble bytes and a u32 count make 12 even without ids; each id adds 8, so three ids
  // give 12 + 24 = 36, the 0x24 in the expected bytes.
  EXPECT_EQ(m.serializationSize(), 12u);
  m.ids().push_back(1);
  m.ids().push_back(0x0102030405060708ull);
  m.ids().push_back(0xFFFFFFFFFFFFFFFFull);
  ASSERT_EQ(m.serializationSize(), 36u);
  std::vector<u8> buffer(36);
  u8* cursor = buffer.data();
  m.serialize(cursor, buffer.data() + buffer.size());
  EXPECT_EQ(cursor, buffer.data() + 36);
  const WireBytes expected = WireBytes()
                                 .bytes({0x24, 0, 0, 0, 0x01, 0, 0, 0, 0x03, 0, 0, 0})
                                 .u64(1)
                                 .u64(0x0102030405060708ull)
                                 .u64(0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(buffer, expected.vector());
  m.clear();
  EXPECT_TRUE(m.isEmpty());
  // A plain vector clear would keep its capacity, so clear() also has to give the storage back.
  EXPECT_EQ(m.ids().capacity(), 0u);
}

TEST(ReleasedIdsMessageTest, TooLittleRoomThrows) {
  ReleasedIdsMessage m;
  m.ids().push_back(5);
  // One id needs 12 + 8 = 20 bytes; 19 is one short.
  std::vector<u8> buffer(19, 0xAA);
  u8* cursor = buffer.data();
  EXPECT_THROW(m.serialize(cursor, buffer.data() + buffer.size()), qo::vok::exception::BufferOverflow);
}

TEST(RequestMessageTest, FramesTheRequestBody) {
  qo::vok::SmartPtr<IRequest> request(new SixByteRequest);
  RequestMessage m(request, 0x1122334455667788ull);
  // 8 for the preamble, 8 for the id, 16 for the GUID, 4 for the body size and 6 for the body make
  // 42, or 0x2A. The 6 appears twice in the expected bytes: once as the body size in the frame,
  // once as the start of the body.
  ASSERT_EQ(m.serializationSize(), 42u);
  std::vector<u8> buffer(42);
  u8* cursor = buffer.data();
  m.serialize(cursor, buffer.data() + buffer.size());
  EXPECT_EQ(cursor, buffer.data() + 42);
  const WireBytes expected =
      WireBytes()
          .bytes({0x2A, 0, 0, 0, 0x04, 0, 0, 0})
          .u64(0x1122334455667788ull)
          .bytes({0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF})
          .bytes({0x06, 0, 0, 0})
          .bytes({0x06, 0, 0, 0, 0, 0});
  EXPECT_EQ(buffer, expected.vector());
}

TEST(RequestMessageTest, TooLittleRoomForTheBodyThrows) {
  qo::vok::SmartPtr<IRequest> request(new SixByteRequest);
  RequestMessage m(request, 1);
  m.serializationSize();
  // One byte less than the 42 the message needs, so the fixed part fits and the body does not.
  std::vector<u8> buffer(41);
  u8* cursor = buffer.data();
  EXPECT_THROW(m.serialize(cursor, buffer.data() + buffer.size()), qo::vok::exception::BufferOverflow);
}

TEST(PreambleTest, ReadsLengthAndTypeAndSkipsReserved) {
  // The length of 10 covers the two bytes after the preamble. A preamble takes 8 whatever its
  // length says, so the cursor must stop at 8, and the odd reserved value must not disturb length
  // or type.
  const WireBytes wire = WireBytes().u32(10).u16(2).u16(0xBEEF).u16(0);
  Preamble p;
  const u8* cursor = wire.data();
  p.deserialize(cursor, wire.end());
  EXPECT_EQ(cursor, wire.data() + 8);
  EXPECT_EQ(p.length, 10u);
  EXPECT_EQ(p.type, kMessageStatuses);
}

TEST(PreambleTest, AMessageLongerThanTheDataThrowsBeforeTheTypeIsRead) {
  // Claims 9 bytes where 8 exist. The length is checked against the data first, which is why the
  // type keeps its initial 0 and the cursor does not move.
  const WireBytes wire = WireBytes().u32(9).u16(2).u16(0);
  Preamble p;
  const u8* cursor = wire.data();
  EXPECT_THROW_AT(qo::vok::exception::DeserializationError, p.deserialize(cursor, wire.end()),
                  "qo/orvel/requests/netmessages/Preamble", 31);
  EXPECT_EQ(p.type, 0);
  EXPECT_EQ(cursor, wire.data());
  // Three bytes cannot even hold the u32 length.
  const WireBytes three = WireBytes().bytes({8, 0, 0});
  cursor = three.data();
  EXPECT_THROW_AT(qo::vok::exception::DeserializationError, p.deserialize(cursor, three.end()), nullptr, 0);
}

TEST(StatusEntryTest, ReadsIdAndBlockAndGoesOnAfterTheBlock) {
  // The entry's own length (38) says more than the entry takes; reading goes
  // on after the block all the same.
  const WireBytes wire = WireBytes()
                             .u32(38)
                             .u16(2)
                             .u16(0)
                             .u64(0xA1A2A3A4A5A6A7A8ull)
                             .u32(10)
                             .u16(0x001)
                             .u32(9)
                             .u32(0xCCCCCCCC)
                             .u32(0xCCCCCCCC)
                             .u32(0xCCCCCCCC);
  // The entry holds references to these two, so deserialize fills them directly.
  qo::vok::u64 id = 0;
  StatusBlock block;
  StatusEntry entry(id, block);
  const u8* cursor = wire.data();
  entry.deserialize(cursor, wire.end());
  EXPECT_EQ(id, 0xA1A2A3A4A5A6A7A8ull);
  EXPECT_EQ(block.status, kStatusFinished);
  // Preamble 8, id 8 and a block of 10 (length, mask, status) end at 26, where the 0xCC filler
  // begins; the filler brings the entry to its claimed 38. Mask 0x001 announces the status alone,
  // here 9.
  EXPECT_EQ(cursor, wire.data() + 26);
}

TEST(StatusEntryTest, AnEntryLongerThanTheDataThrows) {
  // Holds 8 + 8 + 6 = 22 bytes but claims 27, so the preamble already refuses the entry and the id
  // is not reached.
  const WireBytes wire = WireBytes().u32(27).u16(2).u16(0).u64(1).u32(6).u16(0);
  qo::vok::u64 id = 0;
  StatusBlock block;
  StatusEntry entry(id, block);
  const u8* cursor = wire.data();
  EXPECT_THROW_AT(qo::vok::exception::DeserializationError, entry.deserialize(cursor, wire.end()),
                  "qo/orvel/requests/netmessages/Preamble", 31);
  EXPECT_EQ(cursor, wire.data());
}

TEST(RequestIdTest, FoldsTheGuidBits) {
  struct Case {
    _GUID guid;
    qo::vok::u64 id;
  };
  // The low half is the second and third GUID fields side by side, as in 9ABCDEF0. The high half
  // mixes the rest: the first field lands there unshifted, the top byte of the second field comes
  // back at its bottom, and 0x20 in the last byte moves from bit 5 to bit 31 of that half.
  const Case cases[] = {
      {{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, 0},
      {{0, 0x0100, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, 0x0000000101000000ull},  // b4 = 01
      {{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x20}}, 0x8000000000000000ull},    // b15 = 20
      {{0x12345678u, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}}, 0xF139D20A9ABCDEF0ull},
      {{0xFFFFFFFFu, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, 0xFFFFFFFF00000000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(RequestIdFromGuid(c.guid), c.id);
  }
}

TEST(RequestIdTest, FreshIdsDiffer) {
  std::set<qo::vok::u64> ids;
  for (int i = 0; i < 200; ++i) ids.insert(NewRequestId());
  // A set drops duplicates, so one repeated id would leave fewer than 200.
  EXPECT_EQ(ids.size(), 200u);
}

}  // namespace

/*
 * Pins down the byte layout of a deployment packet, a 44-byte header followed by the payload. Most
 * tests build a packet or a raw buffer, convert it in place and compare bytes at fixed offsets
 * with big-endian literals. Fields are set and read through the accessors while the packet is in
 * host order, that is before ToNetworkOrder or after ToHostOrder. The last tests cover refused
 * sizes, null packets and the cursor-driven readers for GUID text.
 */
#include "qo/deploy/protocol/requests/PacketFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qo/vok/ByteOrder.h"

using qo::deploy::PacketFactory;
using qo::vok::u8;

namespace {

// CreatePacket hands its memory to the caller, to be released with free; the default deleter of
// unique_ptr would call delete.
struct FreeDeleter {
  void operator()(u8* p) const { std::free(p); }
};
using Packet = std::unique_ptr<u8, FreeDeleter>;

Packet Create(qo::vok::u32 payload) { return Packet(PacketFactory::Instance()->CreatePacket(payload)); }

std::vector<u8> Bytes(const u8* p, size_t n) { return std::vector<u8>(p, p + n); }

TEST(PacketFactoryTest, InstanceIsMadeOnceAndKept) {
  PacketFactory* first = PacketFactory::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PacketFactory::Instance(), first);
}

// Offset 4 holds the total length, 0x2C = 44 even without a payload, and offset 8 holds 1. The
// rest after the magic is zero until a caller fills it.
TEST(PacketFactoryTest, AnEmptyPacketOnTheWire) {
  Packet p = Create(0);
  ASSERT_TRUE(p);
  PacketFactory::ToNetworkOrder(p.get());
  const std::vector<u8> expected = {
      0x44, 0x50, 0x4C, 0x59, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(p.get(), 44), expected);
}

// 28 payload bytes and 44 of header make 72, or 0x48 on the wire, while offset 40 keeps the bare
// 28, 0x1C.
TEST(PacketFactoryTest, LengthsCountHeaderAndPayload) {
  Packet p = Create(28);
  ASSERT_TRUE(p);
  EXPECT_EQ(PacketFactory::GetField(p.get(), qo::deploy::kPacketOffsetTotalLength), 72u);
  EXPECT_EQ(PacketFactory::GetField(p.get(), qo::deploy::kPacketOffsetPayloadLength), 28u);
  PacketFactory::ToNetworkOrder(p.get());
  EXPECT_EQ(Bytes(p.get() + 4, 4), (std::vector<u8>{0, 0, 0, 0x48}));
  EXPECT_EQ(Bytes(p.get() + 40, 4), (std::vector<u8>{0, 0, 0, 0x1C}));
}

TEST(PacketFactoryTest, HandlerGuidGoesBigEndianAndPayloadStaysAsItIs) {
  Packet p = Create(4);
  ASSERT_TRUE(p);
  // The bytes rise in reading order, so the wire must show 00 to FF straight through. Data4
  // consists of single bytes and must not be swapped.
  const _GUID handler = {0x00112233u, 0x4455u, 0x6677u, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  PacketFactory::SetHandler(p.get(), handler);
  PacketFactory::SetField(p.get(), qo::deploy::kPacketOffsetResult, 0x80DF0012u);
  std::memcpy(p.get() + 44, "\x01\x02\x03\x04", 4);
  PacketFactory::ToNetworkOrder(p.get());
  EXPECT_EQ(Bytes(p.get() + 16, 16), (std::vector<u8>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                                      0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
  EXPECT_EQ(Bytes(p.get() + 36, 4), (std::vector<u8>{0x80, 0xDF, 0x00, 0x12}));
  EXPECT_EQ(Bytes(p.get() + 44, 4), (std::vector<u8>{1, 2, 3, 4}));
  EXPECT_EQ(Bytes(p.get(), 4), (std::vector<u8>{'D', 'P', 'L', 'Y'}));
}

TEST(PacketFactoryTest, HostOrderThenNetworkOrderGivesTheStartingBytes) {
  // A header and 4 payload bytes. The step of 7 is odd, so no value repeats modulo 256 and a
  // misplaced swap shows. The buffer does not start with the magic and is converted all the same.
  std::vector<u8> wire(48);
  for (size_t i = 0; i < wire.size(); ++i) wire[i] = static_cast<u8>(i * 7 + 1);
  const std::vector<u8> start = wire;
  PacketFactory::ToHostOrder(wire.data());
  // Read back through the host-order accessors, the fields are the
  // big-endian numbers of the wire.
  EXPECT_EQ(PacketFactory::GetField(wire.data(), 4), qo::vok::LoadBE32(start.data() + 4));
  EXPECT_EQ(PacketFactory::GetField(wire.data(), 36), qo::vok::LoadBE32(start.data() + 36));
  const _GUID g = PacketFactory::GetHandler(wire.data());
  EXPECT_EQ(g.Data1, qo::vok::LoadBE32(start.data() + 16));
  EXPECT_EQ(g.Data2, qo::vok::LoadBE16(start.data() + 20));
  EXPECT_EQ(g.Data3, qo::vok::LoadBE16(start.data() + 22));
  EXPECT_EQ(0, std::memcmp(g.Data4, start.data() + 24, 8));
  EXPECT_EQ(0, std::memcmp(wire.data(), start.data(), 4));      // magic untouched
  EXPECT_EQ(0, std::memcmp(wire.data() + 24, start.data() + 24, 8));
  EXPECT_EQ(0, std::memcmp(wire.data() + 44, start.data() + 44, 4));  // payload untouched
  PacketFactory::ToNetworkOrder(wire.data());
  EXPECT_EQ(wire, start);
}

// The 24 bytes after the header are payload, which ToHostOrder leaves big-endian, so the reply
// state and data length are read with LoadBE32 and not with GetField.
TEST(PacketFactoryTest, AReplyWithoutDataReadsAsSuch) {
  // result 0, reply state 0, data length 0
  std::vector<u8> reply(68, 0);
  std::memcpy(reply.data(), "DPLY", 4);
  qo::vok::StoreBE32(reply.data() + 4, 68);
  PacketFactory::ToHostOrder(reply.data());
  EXPECT_EQ(PacketFactory::GetField(reply.data(), qo::deploy::kPacketOffsetResult), 0u);
  EXPECT_EQ(qo::vok::LoadBE32(reply.data() + qo::deploy::kPacketOffsetReplyState), 0u);
  EXPECT_EQ(qo::vok::LoadBE32(reply.data() + qo::deploy::kPacketOffsetReplyDataLength), 0u);
}

// The total length must fit 32 bits. 0xFFFFFFFF - 43 is the smallest payload that fails: adding 44
// gives 2^32, which would wrap to 0.
TEST(PacketFactoryTest, NullPacketsAndUncountablePayloads) {
  EXPECT_EQ(PacketFactory::ToNetworkOrder(nullptr), nullptr);
  EXPECT_EQ(PacketFactory::ToHostOrder(nullptr), nullptr);
  EXPECT_EQ(PacketFactory::Instance()->CreatePacket(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(PacketFactory::Instance()->CreatePacket(0xFFFFFFFFu - 43), nullptr);
}

// The readers move one shared cursor past what they take, so the calls must follow the text: 0aF9,
// the dash, 12345678, ab, C, D.
TEST(PacketFactoryTest, GuidTextReaders) {
  const char* text = "{0aF9-12345678abCD";
  const char* p = text;
  PacketFactory::ExpectChar(p, '{');
  EXPECT_EQ(PacketFactory::ReadHex16(p), 0x0AF9);
  PacketFactory::ExpectChar(p, '-');
  EXPECT_EQ(PacketFactory::ReadHex32(p), 0x12345678u);
  EXPECT_EQ(PacketFactory::ReadHex8(p), 0xAB);
  EXPECT_EQ(PacketFactory::ReadHexDigit(p), 0xC);
  EXPECT_EQ(PacketFactory::ReadHexDigit(p), 0xD);
  EXPECT_EQ(*p, 0);

  // Empty text fails on its terminator, which keeps a reader inside the string. \xC1 is 'A' with
  // the high bit set and must not pass for it. The cursor stays on the bad character.
  for (const char* bad : {"g", "", "\xC1", "-"}) {
    const char* q = bad;
    try {
      PacketFactory::ReadHexDigit(q);
      ADD_FAILURE() << "no exception for '" << bad << "'";
    } catch (const char* e) {
      EXPECT_STREQ(e, "Bad Guid String");
      EXPECT_EQ(q, bad);
    }
  }
  const char* q = "x";
  EXPECT_THROW(PacketFactory::ExpectChar(q, '-'), const char*);
  q = "12G4";
  EXPECT_THROW(PacketFactory::ReadHex16(q), const char*);
}

}  // namespace

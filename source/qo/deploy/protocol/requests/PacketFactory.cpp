/*
 * Builds deployment packets, reads and writes their header fields, converts the header between
 * host and big-endian order, and parses the hexadecimal digits of GUID text. The field and handler
 * accessors work on the host-order form, so they come before ToNetworkOrder on the way out and
 * after ToHostOrder on the way in. The text readers are independent of packets: they share the
 * caller's cursor and move it past each character they accept.
 */
#include "qo/deploy/protocol/requests/PacketFactory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "qo/vok/ByteOrder.h"
#include "qo/vok/Throw.h"

namespace qo {
namespace deploy {

using vok::u16;
using vok::u32;
using vok::u8;

PacketFactory* PacketFactory::sm_pInst = nullptr;

namespace {

const u8 kMagic[4] = {'D', 'P', 'L', 'Y'};
const char kBadGuidString[] = "Bad Guid String";

// The header's 32-bit fields; Data2 and Data3 of the handler are 16-bit.
const u32 kWordFields[] = {kPacketOffsetTotalLength, kPacketOffsetVersion,   kPacketOffsetReserved12,
                           kPacketOffsetHandler,     kPacketOffsetReserved32, kPacketOffsetResult,
                           kPacketOffsetPayloadLength};
// Offsets 20 and 22. The two halves are swapped separately, since swapping them as one 32-bit word
// would also make them change places.
const u32 kHalfFields[] = {kPacketOffsetHandler + 4, kPacketOffsetHandler + 6};

// Host order is the packet's in-memory form only; the wire side of each
// conversion goes through the big-endian helpers.
u32 LoadHost32(const u8* p) {
  u32 v;
  // memcpy works at any alignment, which matters because a serialised packet starts wherever the
  // output cursor stands.
  std::memcpy(&v, p, sizeof v);
  return v;
}
void StoreHost32(u8* p, u32 v) { std::memcpy(p, &v, sizeof v); }
u16 LoadHost16(const u8* p) {
  u16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void StoreHost16(u8* p, u16 v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

PacketFactory* PacketFactory::Instance() {
  if (sm_pInst == nullptr) sm_pInst = new (std::nothrow) PacketFactory();
  return sm_pInst;
}

// Clearing the pointer makes the next Instance() build a new object instead of returning a
// dangling one.
PacketFactory::~PacketFactory() { sm_pInst = nullptr; }

u8* PacketFactory::CreatePacket(u32 payloadLength) {
  // The total length is a u32 header field: a payload it cannot count is
  // refused rather than given a wrapped, too small block.
  if (payloadLength > 0xFFFFFFFFu - kPacketHeaderSize) return nullptr;
  const u32 total = kPacketHeaderSize + payloadLength;
  u8* packet = static_cast<u8*>(std::malloc(total));
  if (packet == nullptr) return nullptr;
  std::memset(packet, 0, kPacketHeaderSize);
  std::memcpy(packet + kPacketOffsetMagic, kMagic, sizeof kMagic);
  SetField(packet, kPacketOffsetTotalLength, total);
  SetField(packet, kPacketOffsetVersion, 1);
  SetField(packet, kPacketOffsetPayloadLength, payloadLength);
  return packet;
}

// Must run only once per packet: on a little-endian host a total of 144 is stored as 90 00 00 00
// and becomes 00 00 00 90, and a second run would turn it back.
u8* PacketFactory::ToNetworkOrder(u8* packet) {
  if (packet == nullptr) return nullptr;
  for (u32 offset : kWordFields) vok::StoreBE32(packet + offset, LoadHost32(packet + offset));
  for (u32 offset : kHalfFields) vok::StoreBE16(packet + offset, LoadHost16(packet + offset));
  return packet;
}

u8* PacketFactory::ToHostOrder(u8* packet) {
  if (packet == nullptr) return nullptr;
  for (u32 offset : kWordFields) StoreHost32(packet + offset, vok::LoadBE32(packet + offset));
  for (u32 offset : kHalfFields) StoreHost16(packet + offset, vok::LoadBE16(packet + offset));
  return packet;
}

u32 PacketFactory::GetField(const u8* packet, u32 offset) { return LoadHost32(packet + offset); }

void PacketFactory::SetField(u8* packet, u32 offset, u32 value) { StoreHost32(packet + offset, value); }

_GUID PacketFactory::GetHandler(const u8* packet) {
  _GUID g;
  g.Data1 = LoadHost32(packet + kPacketOffsetHandler);
  g.Data2 = LoadHost16(packet + kPacketOffsetHandler + 4);
  g.Data3 = LoadHost16(packet + kPacketOffsetHandler + 6);
  std::memcpy(g.Data4, packet + kPacketOffsetHandler + 8, 8);
  return g;
}

void PacketFactory::SetHandler(u8* packet, const _GUID& handler) {
  StoreHost32(packet + kPacketOffsetHandler, handler.Data1);
  StoreHost16(packet + kPacketOffsetHandler + 4, handler.Data2);
  StoreHost16(packet + kPacketOffsetHandler + 6, handler.Data3);
  std::memcpy(packet + kPacketOffsetHandler + 8, handler.Data4, 8);
}

// Moves the cursor only past a valid digit, so on a throw it still points at the offending
// character. The terminating NUL is refused too, which keeps the digit readers from running past
// the end of the text.
u8 PacketFactory::ReadHexDigit(const char*& cursor) {
  const unsigned char ch = static_cast<unsigned char>(*cursor);
  u8 value;
  if (ch >= '0' && ch <= '9') {
    value = static_cast<u8>(ch - '0');
  } else if (ch >= 'a' && ch <= 'f') {
    value = static_cast<u8>(ch - 'a' + 10);
  } else if (ch >= 'A' && ch <= 'F') {
    value = static_cast<u8>(ch - 'A' + 10);
  } else {
    vok::exception::Throw<const char*>(vok::exception::kNoSite, kBadGuidString);
  }
  ++cursor;
  return value;
}

void PacketFactory::ExpectChar(const char*& cursor, char expected) {
  if (*cursor != expected)
    vok::exception::Throw<const char*>(vok::exception::kNoSite, kBadGuidString);
  ++cursor;
}

u32 PacketFactory::ReadHex32(const char*& cursor) {
  u32 v = 0;
  // The first digit ends up highest: "35DECDA7" gives 0x35DECDA7.
  for (int i = 0; i < 8; ++i) v = (v << 4) | ReadHexDigit(cursor);
  return v;
}

u16 PacketFactory::ReadHex16(const char*& cursor) {
  u32 v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 4) | ReadHexDigit(cursor);
  return static_cast<u16>(v);
}

u8 PacketFactory::ReadHex8(const char*& cursor) {
  // Read in its own statement because C++ does not fix the order in which the operands of | are
  // evaluated: with both calls in one expression, "9E" could come out as 0xE9.
  const u32 high = ReadHexDigit(cursor);
  return static_cast<u8>((high << 4) | ReadHexDigit(cursor));
}

}  // namespace deploy
}  // namespace qo

// Deployment packets ("DPLY"): a 44-byte header and a payload, exchanged with
// the target's request processor. A packet is kept in host order while the
// host works on it; ToNetworkOrder turns its header big-endian for the wire
// and ToHostOrder turns a received one back. The magic, the handler's Data4
// and the payload are bytes and never change.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace deploy {

// Header offsets.
const vok::u32 kPacketOffsetMagic = 0;
const vok::u32 kPacketOffsetTotalLength = 4;  // header plus payload
const vok::u32 kPacketOffsetVersion = 8;      // 1 in packets made here
const vok::u32 kPacketOffsetReserved12 = 12;
const vok::u32 kPacketOffsetHandler = 16;  // _GUID of the target's handler
const vok::u32 kPacketOffsetReserved32 = 32;
const vok::u32 kPacketOffsetResult = 36;  // i32; in a reply the target's result
const vok::u32 kPacketOffsetPayloadLength = 40;
const vok::u32 kPacketHeaderSize = 44;
// The reply record that follows a reply's header.
const vok::u32 kPacketOffsetReplyState = 44;  // 0: the reply carries data
const vok::u32 kPacketOffsetReplyDataLength = 64;
const vok::u32 kPacketOffsetReplyData = 68;

class PacketFactory {
 public:
  // The process's instance, made on first use; null when it cannot be made
  // (the next call tries again). It is never destroyed.
  static PacketFactory* Instance();

  virtual ~PacketFactory();

  // A block of 44 + payloadLength bytes from malloc, freed by the caller with
  // free: header in host order, handler GUID_NULL, payload bytes unset.
  // Null when memory runs out or the length does not fit the header.
  vok::u8* CreatePacket(vok::u32 payloadLength);

  // Convert the header in place and return the packet; null gives null.
  static vok::u8* ToNetworkOrder(vok::u8* packet);
  static vok::u8* ToHostOrder(vok::u8* packet);

  // Host-order header fields.
  static vok::u32 GetField(const vok::u8* packet, vok::u32 offset);
  static void SetField(vok::u8* packet, vok::u32 offset, vok::u32 value);
  static _GUID GetHandler(const vok::u8* packet);
  static void SetHandler(vok::u8* packet, const _GUID& handler);

  // Readers of GUID text, one character at a time. A character they do not
  // expect throws the text "Bad Guid String" (a const char*).
  static vok::u8 ReadHexDigit(const char*& cursor);  // its value, 0 to 15
  static void ExpectChar(const char*& cursor, char expected);
  static vok::u32 ReadHex32(const char*& cursor);  // 8 digits
  static vok::u16 ReadHex16(const char*& cursor);  // 4 digits
  static vok::u8 ReadHex8(const char*& cursor);    // 2 digits

 private:
  PacketFactory() = default;
  PacketFactory(const PacketFactory&) = delete;
  PacketFactory& operator=(const PacketFactory&) = delete;

  static PacketFactory* sm_pInst;
};

}  // namespace deploy
}  // namespace qo

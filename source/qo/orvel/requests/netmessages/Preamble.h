// The first 8 bytes of every request-protocol message: u32 length of the
// whole message, u16 type, u16 reserved (written 0, never examined).
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

const vok::u16 kMessageReleasedIds = 1;  // client to peer
const vok::u16 kMessageStatuses = 2;     // peer to client
const vok::u16 kMessageRequest = 4;      // client to peer

class Preamble {
 public:
  static const vok::u32 kSize = 8;
  static constexpr const char* kFile = "qo/orvel/requests/netmessages/Preamble";
  static const vok::u32 kLineTooLong = 31;

  Preamble() : length(0), type(0), reserved(0) {}

  // Reads one preamble; the message it announces must lie within end
  // (DeserializationError, file and line above, before the type is read).
  // The cursor ends after the 8 bytes.
  void deserialize(const vok::u8*& cursor, const vok::u8* end);

  // Writes (length, type, 0); BufferOverflow and nothing written without
  // room for all 8 bytes.
  static void serialize(vok::u8*& cursor, const vok::u8* end, vok::u32 length, vok::u16 type);

  vok::u32 length;
  vok::u16 type;
  vok::u16 reserved;
};

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo

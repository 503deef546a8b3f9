/*
 * Reads and writes the head of a message. deserialize works on a copy of the cursor and sets the
 * members last, so a throw leaves both object and cursor as they were.
 */
#include "qo/orvel/requests/netmessages/Preamble.h"

#include "qo/vok/Exception.h"
#include "qo/vok/Serialize.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

void Preamble::deserialize(const vok::u8*& cursor, const vok::u8* end) {
  const vok::u8* start = cursor;
  const vok::u8* c = cursor;
  vok::u32 claimed = 0;
  vok::Deserialize(claimed, c, end);
  if (!vok::detail::Fits(start, end, claimed))
    vok::exception::Throw<vok::exception::DeserializationError>(kFile, kLineTooLong);
  vok::u16 t = 0;
  vok::u16 r = 0;
  vok::Deserialize(t, c, end);
  vok::Deserialize(r, c, end);
  length = claimed;
  type = t;
  reserved = r;
  // Just the head is passed, whatever the claimed length: for a 40-byte message at 0 the cursor
  // ends at 8, on the content.
  cursor = start + kSize;
}

void Preamble::serialize(vok::u8*& cursor, const vok::u8* end, vok::u32 length, vok::u16 type) {
  if (!vok::detail::Fits(cursor, end, kSize)) vok::exception::Throw<vok::exception::BufferOverflow>(nullptr, 0);
  vok::Serialize(length, cursor, end);
  vok::Serialize(type, cursor, end);
  vok::Serialize(vok::u16(0), cursor, end);
}

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo

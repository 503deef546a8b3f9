/*
 * Reads an entry's preamble, id and block in turn, straight into the caller's variables.
 */
#include "qo/orvel/requests/netmessages/StatusEntry.h"

#include "qo/orvel/requests/netmessages/Preamble.h"
#include "qo/vok/Serialize.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

bool StatusEntry::deserialize(const vok::u8*& cursor, const vok::u8* end) {
  // Cleared first, so a throw in the preamble does not pass off the previous entry's id as this
  // one's.
  idRead_ = false;
  const vok::u8* c = cursor;
  Preamble preamble;
  preamble.deserialize(c, end);
  vok::Deserialize(id_, c, end);
  idRead_ = true;
  const bool readable = block_.deserialize(c, end);
  cursor = c;
  return readable;
}

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo

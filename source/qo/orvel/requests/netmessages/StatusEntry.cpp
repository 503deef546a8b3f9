#include "qo/orvel/requests/netmessages/StatusEntry.h"

#include "qo/orvel/requests/netmessages/Preamble.h"
#include "qo/vok/Serialize.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

void StatusEntry::deserialize(const vok::u8*& cursor, const vok::u8* end) {
  const vok::u8* c = cursor;
  Preamble preamble;
  preamble.deserialize(c, end);
  vok::Deserialize(id_, c, end);
  block_.deserialize(c, end);
  cursor = c;
}

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo

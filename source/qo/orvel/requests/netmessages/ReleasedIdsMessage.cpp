/*
 * Builds the message as preamble, u32 count and the ids. serializationSize is also the length
 * written into the preamble, so it must match what serialize writes.
 */
#include "qo/orvel/requests/netmessages/ReleasedIdsMessage.h"

#include "qo/orvel/requests/netmessages/Preamble.h"
#include "qo/vok/SafeInteger.h"
#include "qo/vok/Serialize.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

vok::u32 ReleasedIdsMessage::serializationSize() const {
  // The 4 is the count field: three ids give 12 + 24 = 36.
  return (vok::SafeInteger(Preamble::kSize + 4) + vok::SafeInteger(ids_.size()) * 8).value();
}

void ReleasedIdsMessage::clear() {
  // The swap hands the storage to the local vector, which frees it on return.
  vok::Vector<vok::u64> none;
  ids_.swap(none);
}

void ReleasedIdsMessage::serialize(vok::u8*& cursor, const vok::u8* end) const {
  Preamble::serialize(cursor, end, serializationSize(), kMessageReleasedIds);
  vok::Serialize(ids_.size(), cursor, end);
  for (const vok::u64 id : ids_) vok::Serialize(id, cursor, end);
}

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo

/*
 * Wraps one request in its message and lets the request write the body itself. serialize uses the
 * sizes that serializationSize stored, which are 0 until it has run.
 */
#include "qo/orvel/requests/netmessages/RequestMessage.h"

#include "qo/orvel/requests/netmessages/Preamble.h"
#include "qo/vok/SafeInteger.h"
#include "qo/vok/Serialize.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

RequestMessage::RequestMessage(const vok::SmartPtr<IRequest>& request, vok::u64 id)
    : request_(request), id_(id), totalLength_(0), bodySize_(0) {}

vok::u32 RequestMessage::serializationSize() {
  bodySize_ = request_->serializationSize();
  // The 36 are preamble 8, id 8, GUID 16 and body size 4; a 100-byte body gives 136.
  totalLength_ = (vok::SafeInteger(bodySize_) + kHeaderSize).value();
  return totalLength_;
}

void RequestMessage::serialize(vok::u8*& cursor, const vok::u8* end) const {
  Preamble::serialize(cursor, end, totalLength_, kMessageRequest);
  vok::Serialize(id_, cursor, end);
  vok::Serialize(request_->getRequestType(), cursor, end);
  vok::Serialize(bodySize_, cursor, end);
  request_->serialize(cursor, end);
}

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo

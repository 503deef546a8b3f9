// Type 4: one request. After the preamble: u64 request id, the request-type
// GUID, u32 body size, then the body the request writes.
#pragma once

#include "qo/orvel/requests/IRequest.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

class RequestMessage {
 public:
  static const vok::u32 kHeaderSize = 36;

  RequestMessage(const vok::SmartPtr<IRequest>& request, vok::u64 id);

  // Asks the request for its body size and keeps it with the total; call
  // before serialize. OutOfRange when the total does not fit 32 bits.
  vok::u32 serializationSize();
  void serialize(vok::u8*& cursor, const vok::u8* end) const;

  const vok::SmartPtr<IRequest>& getRequest() const { return request_; }
  vok::u64 getId() const { return id_; }

 private:
  vok::SmartPtr<IRequest> request_;
  vok::u64 id_;
  vok::u32 totalLength_;
  vok::u32 bodySize_;
};

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo

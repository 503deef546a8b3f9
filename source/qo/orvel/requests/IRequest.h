// A request that the transport serialises and sends to a peer service.
#pragma once

#include "qo/vok/RefCounted.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {

class IRequest : public vok::RefCountedInterface<IRequest> {
 public:
  // Tells the peer how to read the body.
  virtual _GUID getRequestType() const = 0;
  virtual vok::u32 getContext() const = 0;
  // Exactly the bytes serialize writes.
  virtual vok::u32 serializationSize() const = 0;
  // Writes the body at cursor and moves it on; too little room before end
  // throws qo::vok::exception::BufferOverflow.
  virtual void serialize(unsigned char*& cursor, unsigned char const* end) const = 0;
  // The request's own handling; the client transport never calls it.
  virtual vok::u32 process() = 0;
};

}  // namespace requests
}  // namespace orvel
}  // namespace qo

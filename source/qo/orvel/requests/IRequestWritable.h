// A queue that accepts requests for one peer service.
#pragma once

#include "qo/orvel/requests/IRequest.h"
#include "qo/orvel/requests/IStatusReadable.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {

class IRequestWritable : public vok::RefCountedInterface<IRequestWritable> {
 public:
  // What a request that is still waiting to be sent does when its connection
  // has failed (at write time, or a connection attempt fails meanwhile). A
  // request already taken for sending fails on a lost connection whatever
  // this says.
  enum OnDisconnect : vok::u32 {
    kFailRequest = 0,  // status 9, code 0x80000005
    kKeepWaiting = 1,  // any value but 0: wait for a later connection
  };

  // Queues the request; the result is the caller's view of its status.
  virtual vok::SmartPtr<IStatusReadable> write(vok::SmartPtr<IRequest> request, OnDisconnect onDisconnect) = 0;
};

}  // namespace requests
}  // namespace orvel
}  // namespace qo

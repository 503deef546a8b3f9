// The callback interface of a client socket: received bytes and state
// changes go to the socket's owner.
#pragma once

#include "qo/security/IAccessToken.h"
#include "qo/vok/BufferWrapper.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StatusChain.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvelXT {
namespace compat {

// An owner reports its own outcome in the last argument; the socket does not
// act on it.
class ISocketOwner : public vok::RefCountedInterface<ISocketOwner> {
 public:
  virtual void receive(const vok::BufferWrapper& data, vok::StatusChain& status) = 0;
  // The socket entered state (SocketCodes.h) with stateStatus.
  virtual void status(vok::u32 state, const vok::StatusChain& stateStatus,
                      vok::StatusChain& status) = 0;
  virtual void onAccessTokenChange(const vok::SmartPtr<security::IAccessToken>& token,
                                   vok::StatusChain& status) = 0;

 protected:
  ~ISocketOwner() = default;
};

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

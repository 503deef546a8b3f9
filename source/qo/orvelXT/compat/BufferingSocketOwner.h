// The owner the request transport gives each client socket: received bytes
// queue up until the transport's polling task takes them one buffer at a
// time; state changes are ignored (the transport polls the socket instead).
#pragma once

#include <list>

#include "platform/orvel/OrvelLibrary.h"
#include "platform/orvel/ServiceInfo.h"
#include "qo/orvelXT/compat/IClientSocket.h"
#include "qo/orvelXT/compat/ISocketOwner.h"
#include "qo/vok/AutoBuffer.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StatusChain.h"
#include "qo/vok/osdep/CriticalSection.h"

namespace qo {
namespace orvelXT {
namespace compat {

class BufferingSocketOwner
    : public vok::RefCountedImplementation<ISocketOwner, vok::RefCountedThreadSafePolicy> {
 public:
  // Nodes of taken buffers kept for the next receptions.
  static constexpr vok::u32 kMaxSpare = 20;

  // lock guards the queue; it stays the creator's and must outlive this
  // object.
  explicit BufferingSocketOwner(vok::osdep::CriticalSection* lock);
  ~BufferingSocketOwner() override;

  void receive(const vok::BufferWrapper& data, vok::StatusChain& status) override;
  void status(vok::u32 state, const vok::StatusChain& stateStatus,
              vok::StatusChain& status) override;
  void onAccessTokenChange(const vok::SmartPtr<security::IAccessToken>& token,
                           vok::StatusChain& status) override;

  // The oldest received buffer, its block shared; none: 0x8ABC7003 and out
  // untouched.
  void takeReceived(vok::AutoBuffer& out, vok::StatusChain& status);

  vok::u32 spareCount();
  vok::u32 receivedCount();

 private:
  vok::osdep::CriticalSection* lock_;
  std::list<vok::AutoBuffer> received_;  // oldest first
  std::list<vok::AutoBuffer> spare_;
};

// A non-blocking client socket (see ClientSocket), handed out only when it
// was made; otherwise it is disconnected (its owner hears 6 and 7), null is
// returned and status keeps the creation's failure.
vok::SmartPtr<IClientSocketNoBlock> NewClientSocketNoBlock(const ServiceInfo& info,
                                                           const OrvelSessionPtr& session,
                                                           const vok::SmartPtr<ISocketOwner>& owner,
                                                           bool classicAllowed,
                                                           vok::StatusChain& status);

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

// The one client-socket interface of the socket layer, whichever networking
// stack carries the bytes. Every operation reports through its trailing
// status (negative: failure).
#pragma once

#include "qo/orvelXT/compat/ISocketOwner.h"
#include "qo/vok/AutoBuffer.h"
#include "qo/vok/BufferWrapper.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StatusChain.h"
#include "qo/vok/Types.h"
#include "qo/vok/osdep/IPAddress.h"

namespace qo {
namespace orvelXT {
namespace compat {

class ISocketBase : public vok::RefCountedInterface<ISocketBase> {
 public:
  // The state last told to the owner, the status that came with it and the
  // number of states told so far.
  virtual void getStatus(vok::u32& state, vok::StatusChain& stateStatus, vok::u32& changeCount,
                         vok::StatusChain& status) = 0;
  // 1 classic, 2 next-generation, 0xFFFF none.
  virtual vok::u16 getProtocolType(vok::StatusChain& status) = 0;
  virtual vok::u32 getHostIP32(vok::StatusChain& status) = 0;
  virtual void getHostIP(vok::osdep::IPAddress& address, vok::StatusChain& status) = 0;
  virtual vok::u16 getHostPort(vok::StatusChain& status) = 0;
  virtual vok::u32 getPeerIP32(vok::StatusChain& status) = 0;
  virtual void getPeerIP(vok::osdep::IPAddress& address, vok::StatusChain& status) = 0;
  virtual vok::u16 getPeerPort(vok::StatusChain& status) = 0;
  virtual vok::SmartPtr<ISocketOwner> getOwner(vok::StatusChain& status) = 0;
  virtual void disconnect(vok::StatusChain& status) = 0;

 protected:
  ~ISocketBase() = default;
};

// Operations of sockets made in blocking mode.
class IClientSocket : public ISocketBase {
 public:
  virtual void waitUntilConnected(vok::u32 timeout, vok::StatusChain& status) = 0;
  virtual void send(const vok::BufferWrapper& data, bool wait, vok::StatusChain& status) = 0;
  virtual void send(const vok::BufferWrapper& data, bool wait, vok::u32 timeout,
                    vok::StatusChain& status) = 0;
  virtual void flushUnsentData(vok::StatusChain& status) = 0;

 protected:
  ~IClientSocket() = default;
};

// Operations of sockets made in non-blocking mode.
class IClientSocketNoBlock : public IClientSocket {
 public:
  virtual void sendNoBlock(vok::AutoBuffer& data, vok::StatusChain& status) = 0;
  // remaining: bytes not yet handed to the network.
  virtual void flushBuffer(vok::i32& remaining, vok::StatusChain& status) = 0;

 protected:
  ~IClientSocketNoBlock() = default;
};

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

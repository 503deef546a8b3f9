// The protocol socket over the next-generation networking core: it wraps a
// client socket of the core, which calls back through the embedded adapter.
// Made and opened by a ClientSocket whose lookup chose protocol 2; it holds
// a reference to that owner until it goes.
#pragma once

#include "platform/orvel/XTCore.h"
#include "qo/orvelXT/compat/IClientSocket.h"
#include "qo/orvelXT/compat/SocketCodes.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"

namespace qo {
namespace orvelXT {
namespace compat {

class ClientSocket;
class CoreLease;

// The core's owner interface forwarded to T, which it is embedded in (no
// reference of its own: counting goes to T). Only channel 0xDD carries
// data.
template <class T>
class OrvelXTSocketOwnerAdapter : public qo::orvelXT::ISocketOwner {
 public:
  explicit OrvelXTSocketOwnerAdapter(T* owner) : owner_(owner) {}
  virtual ~OrvelXTSocketOwnerAdapter() {}

  void addRef() override { owner_->addRef(); }
  void release() override { owner_->release(); }
  void receive(vok::u8 channel, vok::u8, const vok::BufferWrapper& data,
               vok::StatusChain& status) override {
    if (channel != kDataChannel) {
      SetCode(status, kCodeWrongChannel);
      return;
    }
    owner_->receive(data, status);
  }
  void status(vok::u32 state, const vok::StatusChain& stateStatus,
              vok::StatusChain& status) override {
    owner_->status(state, stateStatus, status);
  }
  void onAccessTokenChange(const vok::SmartPtr<security::IAccessToken>& token,
                           vok::StatusChain& status) override {
    owner_->onAccessTokenChange(token, status);
  }

 private:
  T* owner_;
};

class OrvelXTClientSocket
    : public vok::RefCountedImplementation<IClientSocketNoBlock, vok::RefCountedThreadSafePolicy> {
 public:
  explicit OrvelXTClientSocket(ClientSocket& owner);
  ~OrvelXTClientSocket() override;

  // Under the owner's lock: the core's socket for the owner's service.
  void open(vok::StatusChain& status);

  // --- IClientSocketNoBlock (called by the owner, under its lock)
  void getStatus(vok::u32& state, vok::StatusChain& stateStatus, vok::u32& changeCount,
                 vok::StatusChain& status) override;
  vok::u16 getProtocolType(vok::StatusChain& status) override;
  vok::u32 getHostIP32(vok::StatusChain& status) override;
  void getHostIP(vok::osdep::IPAddress& address, vok::StatusChain& status) override;
  vok::u16 getHostPort(vok::StatusChain& status) override;
  vok::u32 getPeerIP32(vok::StatusChain& status) override;
  void getPeerIP(vok::osdep::IPAddress& address, vok::StatusChain& status) override;
  vok::u16 getPeerPort(vok::StatusChain& status) override;
  vok::SmartPtr<ISocketOwner> getOwner(vok::StatusChain& status) override;
  void disconnect(vok::StatusChain& status) override;
  void waitUntilConnected(vok::u32 timeout, vok::StatusChain& status) override;
  // 0x8ABC5004 from the core: tried once more with retry set.
  void send(const vok::BufferWrapper& data, bool wait, vok::StatusChain& status) override;
  void send(const vok::BufferWrapper& data, bool wait, vok::u32 timeout,
            vok::StatusChain& status) override;
  void flushUnsentData(vok::StatusChain& status) override;
  // Until the core reports the connection, and while it answers 0x8ABC5004,
  // the data waits in the owner (whose flushBuffer brings it back here). Any
  // other failure of the core ends the connection as its state 6 would.
  void sendNoBlock(vok::AutoBuffer& data, vok::StatusChain& status) override;
  // Nothing is kept here: remaining 0.
  void flushBuffer(vok::i32& remaining, vok::StatusChain& status) override;

  // --- The core's callbacks, through the adapter, on the core's tasks.
  // Only 5 (connected) and 6 (ended: a new lookup) are acted on.
  void status(vok::u32 state, const vok::StatusChain& stateStatus,
              vok::StatusChain& status) noexcept;
  void receive(const vok::BufferWrapper& data, vok::StatusChain& status) noexcept;
  void onAccessTokenChange(const vok::SmartPtr<security::IAccessToken>& token,
                           vok::StatusChain& status) noexcept;

  qo::orvelXT::ISocketOwner* adapter() { return &adapter_; }

 private:
  // Owner's lock held.
  bool unusable();
  // Owner's lock held: the owner hears state 6 with stateStatus and looks
  // the service up anew.
  void ended(const vok::StatusChain& stateStatus, vok::StatusChain& status);
  vok::u32 property(vok::u32 id, bool address, vok::StatusChain& status);

  vok::SmartPtr<ClientSocket> owner_;
  // Held with the core socket: the core stays loaded while it is ours.
  vok::SmartPtr<CoreLease> lease_;
  vok::SmartPtr<IOrvelXTClientSocket> coreSocket_;
  OrvelXTSocketOwnerAdapter<OrvelXTClientSocket> adapter_;
  bool connected_;
  bool closed_;
};

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

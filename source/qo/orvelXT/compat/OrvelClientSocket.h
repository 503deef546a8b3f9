// The protocol socket over the classic networking library: it wraps one of
// the library's client sockets and is the receiver through which the
// library calls back. Made and opened by a ClientSocket whose lookup chose
// protocol 1; it holds a reference to that owner until it goes.
#pragma once

#include "platform/orvel/OrvelLibrary.h"
#include "qo/orvelXT/compat/IClientSocket.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"

namespace qo {
namespace orvelXT {
namespace compat {

class ClientSocket;

class OrvelClientSocket
    : public vok::RefCountedImplementation<IClientSocketNoBlock, vok::RefCountedThreadSafePolicy>,
      public IOrvelSocketReceiver {
 public:
  explicit OrvelClientSocket(ClientSocket& owner);
  ~OrvelClientSocket() override;

  // Under the owner's lock: the library's socket for the owner's service
  // (blocking or not as the owner is). status: the library's result.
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
  void send(const vok::BufferWrapper& data, bool wait, vok::StatusChain& status) override;
  void send(const vok::BufferWrapper& data, bool wait, vok::u32 timeout,
            vok::StatusChain& status) override;
  void flushUnsentData(vok::StatusChain& status) override;
  void sendNoBlock(vok::AutoBuffer& data, vok::StatusChain& status) override;
  void flushBuffer(vok::i32& remaining, vok::StatusChain& status) override;

  // --- IOrvelSocketReceiver (called by the library on its own tasks)
  int32_t QueryInterface(const _GUID& iid, void** out) noexcept override;
  uint32_t AddRef() noexcept override;
  uint32_t Release() noexcept override;
  void Receive(vok::AutoBuffer& data) noexcept override;
  // Only 4 (established: the owner is connected) and 5 (ended: a new lookup)
  // are acted on.
  void Status(uint32_t status, uint32_t code, uint32_t third) noexcept override;
  void OnAccessTokenChange(const security::IAccessToken* token) noexcept override;

 private:
  // Owner's lock held.
  bool unusable();
  // A property of the library's socket: its first bytes, most significant
  // first.
  vok::u32 property(const vok::WChar* name, vok::u32 bytes, vok::StatusChain& status);

  vok::SmartPtr<ClientSocket> owner_;
  IOrvelClientSocket* librarySocket_;         // one reference
  IOrvelClientSocketNoBlock* libraryNoBlock_;  // one reference, non-blocking owners only
  bool closed_;
};

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

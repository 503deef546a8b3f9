/*
 * Passes received bytes from the socket's side to a polling taker through two lists under one
 * lock. receive() fills a node at the back of received_, takeReceived() empties the front one, and
 * the used node moves to spare_ for a later reception. Splicing moves nodes without allocating or
 * copying, so steady traffic reuses the same few.
 */
#include "qo/orvelXT/compat/BufferingSocketOwner.h"

#include "qo/orvelXT/compat/ClientSocket.h"
#include "qo/orvelXT/compat/SocketCodes.h"

namespace qo {
namespace orvelXT {
namespace compat {

constexpr vok::u32 BufferingSocketOwner::kMaxSpare;

BufferingSocketOwner::BufferingSocketOwner(vok::osdep::CriticalSection* lock) : lock_(lock) {}

BufferingSocketOwner::~BufferingSocketOwner() {}

void BufferingSocketOwner::receive(const vok::BufferWrapper& data, vok::StatusChain& status) {
  SetSuccess(status);
  vok::osdep::CriticalSectionLock hold(*lock_);
  if (spare_.empty()) {
    received_.emplace_back();
  } else {
    received_.splice(received_.end(), spare_, spare_.begin());
  }
  // A block a taker still shares is let go, an own block is reused.
  vok::AutoBuffer& newest = received_.back();
  newest.clear();
  newest.append(data.data, data.size);
}

void BufferingSocketOwner::status(vok::u32, const vok::StatusChain&, vok::StatusChain& status) {
  SetSuccess(status);
}

void BufferingSocketOwner::onAccessTokenChange(const vok::SmartPtr<security::IAccessToken>&,
                                               vok::StatusChain& status) {
  SetSuccess(status);
}

void BufferingSocketOwner::takeReceived(vok::AutoBuffer& out, vok::StatusChain& status) {
  vok::osdep::CriticalSectionLock hold(*lock_);
  if (received_.empty()) {
    SetCode(status, kCodeNothingReceived);
    return;
  }
  SetSuccess(status);
  // Copied out before the node moves on; once spliced or popped it is no longer at the front.
  out = received_.front();
  // Caps the spare list: when 25 buffers are waiting and are taken one after another, the first 20
  // nodes go to spare_ and the last 5 are freed.
  if (spare_.size() >= kMaxSpare) {
    received_.pop_front();
  } else {
    spare_.splice(spare_.end(), received_, received_.begin());
  }
}

vok::u32 BufferingSocketOwner::spareCount() {
  vok::osdep::CriticalSectionLock hold(*lock_);
  return static_cast<vok::u32>(spare_.size());
}

vok::u32 BufferingSocketOwner::receivedCount() {
  vok::osdep::CriticalSectionLock hold(*lock_);
  return static_cast<vok::u32>(received_.size());
}

vok::SmartPtr<IClientSocketNoBlock> NewClientSocketNoBlock(const ServiceInfo& info,
                                                           const OrvelSessionPtr& session,
                                                           const vok::SmartPtr<ISocketOwner>& owner,
                                                           bool classicAllowed,
                                                           vok::StatusChain& status) {
  vok::SmartPtr<ClientSocket> socket =
      ClientSocket::create(info, session, owner, false, classicAllowed, status);
  // create() returns a socket even when it failed, so the code decides, not the pointer. The
  // separate scratch chain keeps the result of disconnect() from overwriting the failure the
  // caller is to see.
  if (status.code < 0) {
    vok::StatusChain scratch;
    socket->disconnect(scratch);
    return vok::SmartPtr<IClientSocketNoBlock>();
  }
  return vok::SmartPtr<IClientSocketNoBlock>(socket.get());
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

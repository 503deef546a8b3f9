/*
 * Carries a ClientSocket's traffic over one socket of the next-generation core. open() borrows the
 * core through a lease and creates the socket with adapter_ as its owner; status() and receive()
 * then pass events up, and the send calls pass bytes down. The owner's lock guards coreSocket_,
 * lease_, connected_ and closed_. The lease is kept as long as the core socket and given back
 * after it. Once closed_ is set, operations fail with kCodeClosed and callbacks do nothing.
 */
#include "qo/orvelXT/compat/OrvelXTClientSocket.h"

#include <exception>

#include "orvel/qmstatic/vardata.h"
#include "qo/orvelXT/compat/ClientSocket.h"
#include "qo/orvelXT/compat/ProtocolSockets.h"
#include "qo/vok/ReportUnexpectedException.h"

namespace qo {
namespace orvelXT {
namespace compat {

namespace {

const char* const kFile = "qo/orvelXT/compat/OrvelXTClientSocket";
// Lines of the reports of exceptions that a core callback swallowed.
const vok::u32 kLineStatus = 200;
const vok::u32 kLineReceive = 220;

// These state numbers go to the owner unchanged, with no conversion such as the classic socket
// makes.
const vok::u32 kCoreConnected = 5;
const vok::u32 kCoreEnded = 6;

// Turns a caught exception into a failure status. The report's result is used as the code, but a
// non-negative one is replaced by kCodeFail so that the core cannot read it as success.
void Swallowed(const std::exception* e, vok::u32 line, vok::StatusChain& status) {
  SetCode(status, static_cast<vok::i32>(vok::exception::ReportUnexpectedException(e, kFile, line)));
  if (status.code >= 0) SetCode(status, kCodeFail);
}

// What the owner is told: the core's unreachable peer is the layer's
// missing connection.
vok::StatusChain Told(const vok::StatusChain& stateStatus) {
  vok::StatusChain told(stateStatus);
  if (told.code == kCodeCoreUnreachable) SetCode(told, kCodeNotConnected);
  return told;
}

}  // namespace

OrvelXTClientSocket::OrvelXTClientSocket(ClientSocket& owner)
    : owner_(&owner), adapter_(this), connected_(false), closed_(false) {}

OrvelXTClientSocket::~OrvelXTClientSocket() {}

void OrvelXTClientSocket::open(vok::StatusChain& status) {
  // Both pointers are declared outside the locked block, so whatever they still hold is let go
  // only after that block has given up its lock.
  vok::SmartPtr<IOrvelXTClientSocket> refused;
  vok::SmartPtr<CoreLease> lease = owner_->getCoreLease();
  {
    ClientSocket::Lock held(*owner_);
    IOrvelXT3* core = lease ? lease->core.interface.get() : nullptr;
    // A missing lease and a lease without an interface are treated alike. coreSocket_ stays null,
    // which is enough to make unusable() true.
    if (core == nullptr) {
      SetCode(status, kCodeNotConnected);
      return;
    }
    coreSocket_ = core->newClientSocket(owner_->serviceInfo(), true, owner_->session(),
                                        vok::SmartPtr<qo::orvelXT::ISocketOwner>(&adapter_),
                                        status);
    if (status.code >= 0 && coreSocket_) {
      // The socket depends on its core, so the lease moves into the member and stays there until
      // disconnect().
      lease_.swap(lease);
      return;
    }
    // Success without a socket would give a socket that refuses everything.
    if (status.code >= 0) SetCode(status, kCodeFail);
    // A socket handed back with the failure would still call back, and its
    // state 6 would tear down the socket that replaces this one.
    refused.swap(coreSocket_);
    // Set while the lock is still held, so that a callback from the refused socket finds this
    // object unusable.
    closed_ = true;
  }
  // The block above has ended its own hold, so this opens the one the caller has; close() and the
  // return of the lease then run without the lock.
  ClientSocket::Unlock unlocked(*owner_);
  if (refused) {
    vok::StatusChain scratch;
    refused->close(scratch);
    refused.reset();
  }
  // The lease goes last, after the socket that was made from its core.
  lease.reset();
}

bool OrvelXTClientSocket::unusable() {
  return closed_ || !coreSocket_ || owner_->isClosed();
}

// Common end of a connection, reached from state 6 in status() and from a failed sendNoBlock().
// The owner's lock must be held. The owner is told first and only then moves on through
// connectionEnded(), unless the report has already closed this socket.
void OrvelXTClientSocket::ended(const vok::StatusChain& stateStatus, vok::StatusChain& status) {
  owner_->reportStatus(kCoreEnded, Told(stateStatus), status);
  if (unusable()) return;
  connected_ = false;
  owner_->connectionEnded();
}

void OrvelXTClientSocket::getStatus(vok::u32&, vok::StatusChain&, vok::u32&, vok::StatusChain&) {}

vok::u16 OrvelXTClientSocket::getProtocolType(vok::StatusChain& status) {
  SetSuccess(status);
  return kProtocolXT;
}

// Reads a number from the core socket: ids 0 and 1 are the host's address and port, 2 and 3 the
// peer's. address picks the fallback conversion: 0xC0A80001 exceeds the signed 32-bit range and
// needs the unsigned one, while a port fits either.
vok::u32 OrvelXTClientSocket::property(vok::u32 id, bool address, vok::StatusChain& status) {
  ClientSocket::Lock held(*owner_);
  if (unusable()) {
    SetCode(status, kCodeClosed);
    return 0;
  }
  const VarData value = coreSocket_->getProperty(id, status);
  if (status.code < 0) return 0;
  // The numeric conversions go through the double form, which reads a
  // 32-bit number as 0.
  vok::u32 number = 0;
  if (value.getU32(number)) return number;
  return address ? value.toU32() : static_cast<vok::u32>(value.toI32());
}

vok::u32 OrvelXTClientSocket::getHostIP32(vok::StatusChain& status) {
  return property(0, true, status);
}

vok::u16 OrvelXTClientSocket::getHostPort(vok::StatusChain& status) {
  return static_cast<vok::u16>(property(1, false, status));
}

vok::u32 OrvelXTClientSocket::getPeerIP32(vok::StatusChain& status) {
  return property(2, true, status);
}

vok::u16 OrvelXTClientSocket::getPeerPort(vok::StatusChain& status) {
  return static_cast<vok::u16>(property(3, false, status));
}

void OrvelXTClientSocket::getHostIP(vok::osdep::IPAddress& address, vok::StatusChain& status) {
  const vok::u32 value = getHostIP32(status);
  // A failed read leaves the caller's address as it was.
  if (status.code >= 0) ToAddress(value, address);
}

void OrvelXTClientSocket::getPeerIP(vok::osdep::IPAddress& address, vok::StatusChain& status) {
  const vok::u32 value = getPeerIP32(status);
  if (status.code >= 0) ToAddress(value, address);
}

vok::SmartPtr<ISocketOwner> OrvelXTClientSocket::getOwner(vok::StatusChain& status) {
  SetCode(status, kCodeNotSupported);
  return vok::SmartPtr<ISocketOwner>();
}

// Empties the members under the lock and closes afterwards, so the core socket is closed once; a
// second call returns success at the closed_ test.
void OrvelXTClientSocket::disconnect(vok::StatusChain& status) {
  SetSuccess(status);
  vok::SmartPtr<IOrvelXTClientSocket> taken;
  vok::SmartPtr<CoreLease> lease;
  {
    ClientSocket::Lock held(*owner_);
    if (closed_) return;
    taken.swap(coreSocket_);
    lease.swap(lease_);
    closed_ = true;
  }
  if (taken) {
    // Unlike in the classic socket, the outcome of the close replaces the success set above and
    // reaches the caller.
    taken->close(status);
    taken.reset();
  }
  // After the core socket: the core may go with it.
  lease.reset();
}

void OrvelXTClientSocket::waitUntilConnected(vok::u32, vok::StatusChain&) {}

void OrvelXTClientSocket::send(const vok::BufferWrapper& data, bool, vok::StatusChain& status) {
  ClientSocket::Lock held(*owner_);
  if (unusable()) {
    SetCode(status, kCodeClosed);
    return;
  }
  vok::SmartPtr<IOrvelXTClientSocket> socket(coreSocket_);
  socket->send(kDataChannel, 0, data, false, 0, status);
  // Only the busy answer is tried again, this time with the flag set to true; its result replaces
  // the first. Any other failure goes to the caller as it is.
  if (status.code == kCodeCoreBusy) socket->send(kDataChannel, 0, data, true, 0, status);
}

void OrvelXTClientSocket::send(const vok::BufferWrapper&, bool, vok::u32, vok::StatusChain&) {}

void OrvelXTClientSocket::flushUnsentData(vok::StatusChain& status) {
  ClientSocket::Lock held(*owner_);
  if (unusable()) {
    SetCode(status, kCodeClosed);
    return;
  }
  coreSocket_->flush(0, status);
}

// Success means the bytes were taken, not that they were sent. Before the connection stands, or
// when the core is busy, they are left with the owner as pending data; any other send failure ends
// the connection.
void OrvelXTClientSocket::sendNoBlock(vok::AutoBuffer& data, vok::StatusChain& status) {
  ClientSocket::Lock held(*owner_);
  if (unusable()) {
    SetCode(status, kCodeClosed);
    return;
  }
  if (connected_) {
    vok::SmartPtr<OrvelXTClientSocket> self(this);  // ended() drops this socket
    coreSocket_->send(kDataChannel, 0, vok::BufferWrapper(data), false, 0, status);
    if (status.code >= 0) return;
    if (status.code != kCodeCoreBusy) {
      // The bytes are lost and so is the connection: the writer must learn
      // it, or it would take the request for sent.
      const vok::StatusChain failure(status);
      // Takes the owner's outcome, so that status keeps the code of the failed send for the
      // writer.
      vok::StatusChain scratch;
      ended(failure, scratch);
      return;
    }
  }
  owner_->setPendingSend(data);
  SetSuccess(status);
}

void OrvelXTClientSocket::flushBuffer(vok::i32& remaining, vok::StatusChain& status) {
  remaining = 0;
  SetSuccess(status);
}

void OrvelXTClientSocket::status(vok::u32 state, const vok::StatusChain& stateStatus,
                                 vok::StatusChain& status) noexcept {
  try {
    SetSuccess(status);
    // Other core states are dropped with success and never reach the owner.
    if (state != kCoreConnected && state != kCoreEnded) return;
    // The owner stays while this call lasts, whatever the core releases.
    vok::SmartPtr<ClientSocket> owner(owner_);
    ClientSocket::Lock held(*owner);
    if (unusable()) return;
    if (state == kCoreEnded) {
      ended(stateStatus, status);
      return;
    }
    owner->reportStatus(state, Told(stateStatus), status);
    // The report may have led to a close; connected_ must not be set on a socket that is finished.
    if (unusable()) return;
    // Set before setConnected(), so that a sendNoBlock() made during that call goes to the core
    // and not back into the pending data.
    connected_ = true;
    owner->setConnected();
  } catch (const std::exception& e) {
    Swallowed(&e, kLineStatus, status);
  } catch (...) {
    Swallowed(nullptr, kLineStatus, status);
  }
}

void OrvelXTClientSocket::receive(const vok::BufferWrapper& data,
                                  vok::StatusChain& status) noexcept {
  // As in status(), an exception must not leave this noexcept function; Swallowed() turns it into
  // a failure code for the core.
  try {
    SetSuccess(status);
    vok::SmartPtr<ClientSocket> owner(owner_);
    ClientSocket::Lock held(*owner);
    // Bytes that arrive after the close are dropped, and the core is still told success.
    if (unusable()) return;
    owner->deliverReceived(data, status);
  } catch (const std::exception& e) {
    Swallowed(&e, kLineReceive, status);
  } catch (...) {
    Swallowed(nullptr, kLineReceive, status);
  }
}

void OrvelXTClientSocket::onAccessTokenChange(const vok::SmartPtr<security::IAccessToken>&,
                                              vok::StatusChain& status) noexcept {
  SetSuccess(status);
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

/*
 * Carries a ClientSocket's traffic over one socket of the classic library. open() creates that
 * socket with this object as its receiver; from then on Status() and Receive() pass events up to
 * the owner, while the send and flush calls pass bytes down. All of them work under the owner's
 * lock and first ask unusable(). closed_ is set once, by disconnect() or a refused open(), and
 * never cleared, so a later operation fails with kCodeClosed and a late callback is dropped.
 */
#include "qo/orvelXT/compat/OrvelClientSocket.h"

#include <exception>

#include "qo/orvelXT/compat/ClientSocket.h"
#include "qo/orvelXT/compat/ProtocolSockets.h"
#include "qo/orvelXT/compat/SocketCodes.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/Guid.h"
#include "qo/vok/ReportUnexpectedException.h"
#include "vexo/vexo_host_end.h"

namespace qo {
namespace orvelXT {
namespace compat {

namespace {

const char* const kFile = "qo/orvelXT/compat/OrvelClientSocket";
// Lines of the reports of exceptions that a library callback swallowed.
const vok::u32 kLineReceive = 300;
const vok::u32 kLineStatus = 320;


// e is null when the caught object was not a std::exception.
void ReportSwallowed(const std::exception* e, vok::u32 line) {
  vok::exception::ReportUnexpectedException(e, kFile, line);
}

}  // namespace

OrvelClientSocket::OrvelClientSocket(ClientSocket& owner)
    : owner_(&owner), librarySocket_(nullptr), libraryNoBlock_(nullptr), closed_(false) {}

// In non-blocking mode both pointers name the same library object, but each holds its own
// reference, so each is released.
OrvelClientSocket::~OrvelClientSocket() {
  // Only when the socket went without a disconnect (a failed open).
  if (libraryNoBlock_ != nullptr) libraryNoBlock_->Release();
  if (librarySocket_ != nullptr) librarySocket_->Release();
}

// Makes the library socket in the owner's mode and leaves the members either ready for use or
// empty. When the library hands back a socket together with a failure, that socket is detached
// from the members first and closed afterwards.
void OrvelClientSocket::open(vok::StatusChain& status) {
  ClientSocket::Lock held(*owner_);
  const ServiceInfo& info = owner_->serviceInfo();
  IOrvelSocketReceiver* receiver = this;
  int32_t result;
  if (owner_->isBlocking()) {
    result = NewOrvelClientSocket(owner_->session(), info.host.c_str(), info.serviceName.c_str(),
                                  info.serviceClass.c_str(), receiver, &librarySocket_);
  } else {
    result = NewOrvelClientSocketNoBlock(owner_->session(), info.host.c_str(),
                                         info.serviceName.c_str(), info.serviceClass.c_str(),
                                         receiver, &libraryNoBlock_);
    // The non-blocking socket is also stored as librarySocket_, so that property(), send() and
    // flushUnsentData() need not know the mode. The AddRef() pays for this second pointer.
    if (result >= 0 && libraryNoBlock_ != nullptr) {
      librarySocket_ = libraryNoBlock_;
      librarySocket_->AddRef();
    }
  }
  // Success without a socket would give a socket that refuses everything
  // while the owner waits for it to connect.
  if (result >= 0 && librarySocket_ == nullptr) result = kCodeFail;
  SetCodeAndDetail(status, result);
  if (result >= 0) return;
  // A socket handed back with the failure would still call back, and its
  // end would tear down the socket that replaces this one.
  IOrvelClientSocket* refused = libraryNoBlock_ != nullptr ? libraryNoBlock_ : librarySocket_;
  // With no socket handed back there is nothing to close; the null librarySocket_ alone makes
  // unusable() true.
  if (refused == nullptr) return;
  // This extra reference keeps the socket alive while the references of the members are dropped,
  // until Close() has returned.
  refused->AddRef();
  if (libraryNoBlock_ != nullptr) libraryNoBlock_->Release();
  if (librarySocket_ != nullptr) librarySocket_->Release();
  libraryNoBlock_ = nullptr;
  librarySocket_ = nullptr;
  // Set before the lock is opened: a callback that arrives during Close() can then take the lock,
  // but finds the socket unusable and does nothing.
  closed_ = true;
  ClientSocket::Unlock unlocked(*owner_);
  refused->Close();
  refused->Release();
}

// The middle test covers the time before open() and a failed open(), when closed_ may still be
// false; the last one stops work as soon as the owner itself is closed.
bool OrvelClientSocket::unusable() { return closed_ || librarySocket_ == nullptr || owner_->isClosed(); }

void OrvelClientSocket::getStatus(vok::u32&, vok::StatusChain&, vok::u32&, vok::StatusChain&) {}

vok::u16 OrvelClientSocket::getProtocolType(vok::StatusChain& status) {
  SetSuccess(status);
  return kProtocolClassic;
}

// Reads a big-endian number of 4 or 2 bytes from a named library property. The bytes C0 A8 00 01
// give 0xC0A80001, and 01 F6 give port 502. The 0 returned on failure is told from a real value
// only by status.
vok::u32 OrvelClientSocket::property(const vok::WChar* name, vok::u32 bytes,
                                     vok::StatusChain& status) {
  ClientSocket::Lock held(*owner_);
  if (unusable()) {
    SetCode(status, kCodeClosed);
    return 0;
  }
  vok::AutoBuffer value;
  // A value shorter than the number counts as missing.
  if (!librarySocket_->GetProperty(name, value) || value.size() < bytes) {
    SetCode(status, kCodeNotConnected);
    return 0;
  }
  SetSuccess(status);
  return bytes == 4 ? vok::LoadBE32(value.data()) : vok::LoadBE16(value.data());
}

vok::u32 OrvelClientSocket::getHostIP32(vok::StatusChain& status) {
  return property(u"HOST_IP_ADDRESS", 4, status);
}

vok::u16 OrvelClientSocket::getHostPort(vok::StatusChain& status) {
  return static_cast<vok::u16>(property(u"HOST_UDP_PORT", 2, status));
}

vok::u32 OrvelClientSocket::getPeerIP32(vok::StatusChain& status) {
  return property(u"PEER_IP_ADDRESS", 4, status);
}

vok::u16 OrvelClientSocket::getPeerPort(vok::StatusChain& status) {
  return static_cast<vok::u16>(property(u"PEER_UDP_PORT", 2, status));
}

void OrvelClientSocket::getHostIP(vok::osdep::IPAddress& address, vok::StatusChain& status) {
  const vok::u32 value = getHostIP32(status);
  // On failure the caller's address is left untouched.
  if (status.code >= 0) ToAddress(value, address);
}

void OrvelClientSocket::getPeerIP(vok::osdep::IPAddress& address, vok::StatusChain& status) {
  const vok::u32 value = getPeerIP32(status);
  if (status.code >= 0) ToAddress(value, address);
}

vok::SmartPtr<ISocketOwner> OrvelClientSocket::getOwner(vok::StatusChain& status) {
  SetCode(status, kCodeNotSupported);
  return vok::SmartPtr<ISocketOwner>();
}

// Closes the library socket once; a repeated call finds closed_ set and returns success. The
// pointers are taken out of the members under the lock, so no other call can pick up the socket
// while it is being closed.
void OrvelClientSocket::disconnect(vok::StatusChain& status) {
  SetSuccess(status);
  IOrvelClientSocket* taken = nullptr;
  {
    ClientSocket::Lock held(*owner_);
    if (closed_) return;
    closed_ = true;
    taken = librarySocket_;
    librarySocket_ = nullptr;
    // This is only the second reference to the same object; the one moved to taken keeps it alive
    // for Close().
    if (libraryNoBlock_ != nullptr) {
      libraryNoBlock_->Release();
      libraryNoBlock_ = nullptr;
    }
  }
  if (taken != nullptr) {
    taken->Close();
    taken->Release();
  }
}

void OrvelClientSocket::waitUntilConnected(vok::u32, vok::StatusChain&) {}

void OrvelClientSocket::send(const vok::BufferWrapper& data, bool, vok::StatusChain& status) {
  ClientSocket::Lock held(*owner_);
  if (unusable()) {
    SetCode(status, kCodeClosed);
    return;
  }
  IOrvelClientSocket* socket = librarySocket_;
  // While the lock is open, disconnect() may clear librarySocket_ and drop its reference, so the
  // call below works on its own pointer and reference.
  socket->AddRef();
  int32_t result;
  {
    // The library's send blocks; the owner's callbacks must get through.
    ClientSocket::Unlock unlocked(*owner_);
    result = socket->Send(data.data, data.size, 0xFFFFFFFFu);
  }
  socket->Release();
  SetCodeAndDetail(status, result);
}

void OrvelClientSocket::send(const vok::BufferWrapper&, bool, vok::u32, vok::StatusChain&) {}

void OrvelClientSocket::flushUnsentData(vok::StatusChain& status) {
  ClientSocket::Lock held(*owner_);
  if (unusable()) {
    SetCode(status, kCodeClosed);
    return;
  }
  librarySocket_->Flush();
  // Success means only that the flush was requested.
  SetSuccess(status);
}

void OrvelClientSocket::sendNoBlock(vok::AutoBuffer& data, vok::StatusChain& status) {
  ClientSocket::Lock held(*owner_);
  if (unusable()) {
    SetCode(status, kCodeClosed);
  } else if (libraryNoBlock_ == nullptr) {
    SetCode(status, kCodeWrongMode);
  } else {
    SetCodeAndDetail(status, libraryNoBlock_->SendNoBlock(data));
  }
}

void OrvelClientSocket::flushBuffer(vok::i32& remaining, vok::StatusChain& status) {
  ClientSocket::Lock held(*owner_);
  if (unusable()) {
    SetCode(status, kCodeClosed);
  } else if (libraryNoBlock_ == nullptr) {
    SetCode(status, kCodeWrongMode);
  } else {
    SetCodeAndDetail(status, libraryNoBlock_->FlushBuffer(remaining));
  }
}

// --- IOrvelSocketReceiver

int32_t OrvelClientSocket::QueryInterface(const _GUID& iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  if (!vok::SameGuid(iid, IID_IUnknown) && !vok::SameGuid(iid, IID_IORVELSOCKETRECEIVER)) {
    return E_NOINTERFACE;
  }
  *out = static_cast<IOrvelSocketReceiver*>(this);
  // By the COM rule the pointer handed out carries a reference, which the caller must release.
  AddRef();
  return S_OK;
}

// The library's references and those of smart pointers share one counter, so the object lives
// until both sides have let go.
uint32_t OrvelClientSocket::AddRef() noexcept {
  addRef();
  return referenceCount();
}

uint32_t OrvelClientSocket::Release() noexcept {
  // Read before release(), which may destroy this object. Another thread can change the count in
  // between, so the result is informative only.
  const uint32_t before = referenceCount();
  release();
  return before - 1;
}

void OrvelClientSocket::Receive(vok::AutoBuffer& data) noexcept {
  // Nothing may leave a noexcept function, or the program would terminate; exceptions are
  // therefore reported and dropped here.
  try {
    // The owner stays while this call lasts, whatever the library releases.
    vok::SmartPtr<ClientSocket> owner(owner_);
    ClientSocket::Lock held(*owner);
    if (unusable()) return;
    // Takes the owner's own outcome, which the library has no way to receive.
    vok::StatusChain scratch;
    owner->deliverReceived(vok::BufferWrapper(data), scratch);
  } catch (const std::exception& e) {
    ReportSwallowed(&e, kLineReceive);
  } catch (...) {
    ReportSwallowed(nullptr, kLineReceive);
  }
}

void OrvelClientSocket::Status(uint32_t status, uint32_t code, uint32_t) noexcept {
  const uint32_t kEstablished = 4;
  const uint32_t kEnded = 5;
  // The statuses of lookup and connecting, 0 to 3, stop here and never reach the owner.
  if (status != kEstablished && status != kEnded) return;
  try {
    vok::SmartPtr<ClientSocket> owner(owner_);
    ClientSocket::Lock held(*owner);
    if (unusable()) return;
    vok::StatusChain stateStatus;
    SetCodeAndDetail(stateStatus, static_cast<vok::i32>(code));
    vok::StatusChain scratch;
    // The owner is told in its own numbering: status 4 becomes kStateConnected and 5 becomes
    // kStateFailed. The report comes before the owner's own change of state below.
    owner->reportStatus(ConvertOrvelStatusToOrvelXTStatus(status), stateStatus, scratch);
    // Asked again because the socket or its owner may have been closed during the report; the
    // owner must not then be marked connected or start over.
    if (unusable()) return;
    if (status == kEstablished) {
      owner->setConnected();
    } else {
      owner->connectionEnded();
    }
  } catch (const std::exception& e) {
    ReportSwallowed(&e, kLineStatus);
  } catch (...) {
    ReportSwallowed(nullptr, kLineStatus);
  }
}

void OrvelClientSocket::OnAccessTokenChange(const security::IAccessToken*) noexcept {}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

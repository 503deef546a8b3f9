/*
 * Keeps one logical connection to a service going over a succession of protocol sockets.
 * startLookup() schedules a lookup with the manager, createProtocolSocket() opens a socket for its
 * result, and connectionEnded() or retryLookup() begins again with growing delays until
 * disconnect() sets closed_ for good. State changes and received bytes go to the owner with the
 * lock given up, so closed_ has to be checked again after such calls. Where both locks are needed,
 * ClientSocketManager::g_cs comes before the socket's own lock.
 */
#include "qo/orvelXT/compat/ClientSocket.h"

#include "qo/orvelXT/compat/ProtocolSockets.h"
#include "qo/orvelXT/compat/SocketCodes.h"
#include "qo/vok/osdep/Thread.h"

namespace qo {
namespace orvelXT {
namespace compat {

namespace {

// The doubling stops here: backoff_ runs 1, 2, 4, 8, 16, 32 and then stays at 32.
const vok::u32 kMaxBackoff = 32;
const vok::u32 kWaitForever = 0xFFFFFFFFu;

void SetClosed(vok::StatusChain& status) { SetCode(status, kCodeClosed); }

}  // namespace

vok::SmartPtr<ClientSocket> ClientSocket::create(const ServiceInfo& info,
                                                 const OrvelSessionPtr& session,
                                                 const vok::SmartPtr<ISocketOwner>& owner,
                                                 bool blocking, bool classicAllowed,
                                                 vok::StatusChain& status) {
  // The lookup task may hold and drop references as soon as the lookup is
  // scheduled, so the first lookup starts only once the caller holds one.
  vok::SmartPtr<ClientSocket> socket(
      new ClientSocket(info, session, owner, blocking, classicAllowed, status));
  // After a failed construction no lookup starts, but the socket is still returned, so callers
  // must test status rather than the pointer.
  if (status.code >= 0) {
    Lock held(*socket);
    socket->startLookup();
  }
  return socket;
}

ClientSocket::ClientSocket(const ServiceInfo& info, const OrvelSessionPtr& session,
                           const vok::SmartPtr<ISocketOwner>& owner, bool blocking,
                           bool classicAllowed, vok::StatusChain& status)
    : lockDepth_(0),
      manager_(nullptr),
      managerSerial_(0),
      serviceInfo_(info),
      session_(session),
      owner_(owner),
      connected_(true, false),
      lastState_(kNoState),
      changeCount_(0),
      countdown_(1),
      backoff_(1),
      holdOff_(0),
      closed_(false),
      lost_(false),
      awaitingReconnect_(false),
      blocking_(blocking),
      classicAllowed_(false),
      xtAllowed_(false) {
  lastStatus_.code = kCodeSuccess;
  // Held from finding the manager to registering with it, so the manager cannot change in between.
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  ClientSocketManager* manager = ClientSocketManager::getInstance();
  if (manager == nullptr) {
    SetCode(status, kCodeNotRegistered);
    return;
  }
  manager_ = manager;
  // A later manager may be created at the same address; the serial tells the two apart where the
  // pointer alone could not.
  managerSerial_ = manager->serial();
  manager->registerSocket(this);
  // The classic protocol needs the consent of both caller and manager, the other that of the
  // manager alone.
  classicAllowed_ = classicAllowed && manager->classicEnabled();
  xtAllowed_ = manager->xtEnabled();
  SetSuccess(status);
}

ClientSocket::~ClientSocket() {
  // Closed sockets too: the manager's set would otherwise keep their
  // addresses for ever.
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  if (ClientSocketManager::isCurrentInstance(manager_, managerSerial_))
    manager_->unregisterSocket(this);
}

// --- the lock

void ClientSocket::enterLock() {
  lock_.enter();
  // Counted after entering and, in leaveLock(), before leaving, so the depth changes only while
  // the lock is held.
  ++lockDepth_;
}

void ClientSocket::leaveLock() {
  --lockDepth_;
  lock_.leave();
}

// Gives up the levels this task holds, however deeply its calls are nested; one level left over
// would keep the lock held during a call to the outside. With depth 3 it leaves three times and
// returns 3, and retakeLock(3) restores that. The depth is zeroed first because after the last
// leave it belongs to the next holder.
vok::u32 ClientSocket::releaseLock() {
  const vok::u32 levels = lockDepth_;
  lockDepth_ = 0;
  for (vok::u32 i = 0; i < levels; ++i) lock_.leave();
  return levels;
}

void ClientSocket::retakeLock(vok::u32 levels) {
  for (vok::u32 i = 0; i < levels; ++i) lock_.enter();
  lockDepth_ = levels;
}

// --- IClientSocketNoBlock

void ClientSocket::getStatus(vok::u32& state, vok::StatusChain& stateStatus, vok::u32& changeCount,
                             vok::StatusChain& status) {
  Lock held(*this);
  // Filled in for a closed socket too. The count lets a poller notice a change even when the state
  // has returned to its earlier value between two polls.
  changeCount = changeCount_;
  stateStatus = lastStatus_;
  if (closed_) {
    state = kStateDisconnected;
    SetClosed(status);
  } else {
    state = lastState_;
    SetSuccess(status);
  }
}

vok::u16 ClientSocket::getProtocolType(vok::StatusChain& status) {
  Lock held(*this);
  if (closed_) {
    SetClosed(status);
    return kProtocolNone;
  }
  SetSuccess(status);
  // Having no protocol socket yet is a success here, unlike in the address and port getters below,
  // which report kCodeNotConnected.
  if (!protocolSocket_) return kProtocolNone;
  return protocolSocket_->getProtocolType(status);
}

// The returned number means something only when status is no failure: a closed socket yields 65535
// and one without a protocol socket yields 0.
#define QO_FORWARD_NUMBER_GETTER(Type, name)        \
  Type ClientSocket::name(vok::StatusChain& status) { \
    Lock held(*this);                                 \
    if (closed_) {                                    \
      SetClosed(status);                              \
      return static_cast<Type>(0xFFFF);               \
    }                                                 \
    if (!protocolSocket_) {                           \
      SetCode(status, kCodeNotConnected);             \
      return 0;                                       \
    }                                                 \
    return protocolSocket_->name(status);             \
  }

QO_FORWARD_NUMBER_GETTER(vok::u32, getHostIP32)
QO_FORWARD_NUMBER_GETTER(vok::u16, getHostPort)
QO_FORWARD_NUMBER_GETTER(vok::u32, getPeerIP32)
QO_FORWARD_NUMBER_GETTER(vok::u16, getPeerPort)

#undef QO_FORWARD_NUMBER_GETTER

void ClientSocket::getHostIP(vok::osdep::IPAddress& address, vok::StatusChain& status) {
  Lock held(*this);
  if (closed_) {
    SetClosed(status);
  } else if (!protocolSocket_) {
    SetCode(status, kCodeNotConnected);
  } else {
    protocolSocket_->getHostIP(address, status);
  }
}

void ClientSocket::getPeerIP(vok::osdep::IPAddress& address, vok::StatusChain& status) {
  Lock held(*this);
  if (closed_) {
    SetClosed(status);
  } else if (!protocolSocket_) {
    SetCode(status, kCodeNotConnected);
  } else {
    protocolSocket_->getPeerIP(address, status);
  }
}

vok::SmartPtr<ISocketOwner> ClientSocket::getOwner(vok::StatusChain& status) {
  Lock held(*this);
  if (closed_) {
    SetClosed(status);
    return vok::SmartPtr<ISocketOwner>();
  }
  SetSuccess(status);
  return owner_;
}

void ClientSocket::disconnect(vok::StatusChain& status) {
  vok::SmartPtr<IServiceQuery> query;
  {
    Lock held(*this);
    if (closed_) {
      SetClosed(status);
      return;
    }
    // Set before the owner is told, so that a call the owner makes back into this socket finds it
    // closed, and before dropProtocolSocket() gives up the lock.
    closed_ = true;
    lastState_ = kStateDisconnected;
    SetCode(lastStatus_, kCodeAborted);
    // One for each of the two states told below. reportStatus() would count them itself, but it
    // refuses once closed_ is set.
    changeCount_ += 2;
    // The owner hears the end with the lock held: nothing may come between.
    if (owner_) {
      owner_->status(kStateFailed, lastStatus_, status);
      owner_->status(kStateDisconnected, lastStatus_, status);
    }
    dropProtocolSocket(status);
    query.swap(serviceQuery_);
  }
  // A query's count changes under g_cs, which is not taken under our lock.
  query.reset();
}

void ClientSocket::waitUntilConnected(vok::u32 timeout, vok::StatusChain& status) {
  Lock held(*this);
  waitConnected(timeout, status);
}

void ClientSocket::send(const vok::BufferWrapper& data, bool wait, vok::StatusChain& status) {
  send(data, wait, kWaitForever, status);
}

void ClientSocket::send(const vok::BufferWrapper& data, bool wait, vok::u32 timeout,
                        vok::StatusChain& status) {
  Lock held(*this);
  if (wait && !connected_.tryWait()) {
    waitConnected(timeout, status);
    if (status.code < 0) return;
  }
  if (closed_) {
    SetClosed(status);
  } else if (!blocking_) {
    SetCode(status, kCodeWrongMode);
  } else if (protocolSocket_) {
    // The extra reference keeps the protocol socket alive through the call even if protocolSocket_
    // is cleared or replaced meanwhile.
    vok::SmartPtr<IClientSocketNoBlock> socket(protocolSocket_);
    socket->send(data, false, status);
  } else {
    SetCode(status, kCodeNotConnected);
  }
}

void ClientSocket::flushUnsentData(vok::StatusChain& status) {
  Lock held(*this);
  if (!connected_.tryWait()) {
    waitConnected(kWaitForever, status);
    if (status.code < 0) return;
  }
  if (closed_) {
    SetClosed(status);
  } else if (!blocking_) {
    SetCode(status, kCodeWrongMode);
  } else if (protocolSocket_) {
    vok::SmartPtr<IClientSocketNoBlock> socket(protocolSocket_);
    socket->flushUnsentData(status);
  } else {
    SetCode(status, kCodeNotConnected);
  }
}

void ClientSocket::sendNoBlock(vok::AutoBuffer& data, vok::StatusChain& status) {
  Lock held(*this);
  if (closed_) {
    SetClosed(status);
    return;
  }
  // One buffer can be parked at a time; the next is refused until flushBuffer() has passed the
  // first one on.
  if (blocking_ || pendingSend_.size() != 0) {
    SetCode(status, kCodeWrongMode);
    return;
  }
  if (awaitingReconnect_) {
    // Parked bytes would reach the peer on the next connection, after the
    // writer has failed the request they carry.
    SetCode(status, kCodeNotConnected);
    return;
  }
  // New data starts afresh: a loss not yet reported by flushBuffer() concerned earlier data and
  // must not be blamed on this.
  lost_ = false;
  if (protocolSocket_) {
    vok::SmartPtr<IClientSocketNoBlock> socket(protocolSocket_);
    socket->sendNoBlock(data, status);
  } else {
    // Parking is for the time before a protocol socket exists, so success means accepted, not
    // sent. flushBuffer() hands the bytes over later.
    pendingSend_ = data;
    SetSuccess(status);
  }
}

void ClientSocket::flushBuffer(vok::i32& remaining, vok::StatusChain& status) {
  Lock held(*this);
  if (closed_) {
    SetClosed(status);
    return;
  }
  if (blocking_) {
    SetCode(status, kCodeWrongMode);
    return;
  }
  if (lost_) {
    // Once, so that the poller learns that queued data went with the
    // connection.
    SetCode(status, kCodeNotConnected);
    lost_ = false;
    remaining = 0;
    return;
  }
  if (!protocolSocket_) {
    remaining = static_cast<vok::i32>(pendingSend_.size());
    SetSuccess(status);
    return;
  }
  vok::SmartPtr<IClientSocketNoBlock> socket(protocolSocket_);
  if (pendingSend_.size() != 0) {
    // The parked buffer is emptied before the call, so that whatever is in it afterwards was put
    // back by the protocol socket. With 100 bytes parked, a socket that parks them again gives
    // remaining 100 and the next poll tries anew; otherwise flushBuffer() below asks the socket
    // what is left.
    vok::AutoBuffer local(pendingSend_);
    pendingSend_.release();
    socket->sendNoBlock(local, status);
    // The next-generation socket parks data here again while its core
    // cannot take it.
    if (status.code < 0 || pendingSend_.size() != 0) {
      remaining = static_cast<vok::i32>(pendingSend_.size());
      return;
    }
  }
  socket->flushBuffer(remaining, status);
}

// --- inside the layer

void ClientSocket::startLookup() {
  // Callers usually hold the lock; taking it here as well makes sure that
  // giving it up below gives up levels of this task only.
  Lock held(*this);
  if (closed_) return;
  vok::StatusChain scratch;
  // The old socket goes first, so that two protocol sockets never serve this one at once.
  dropProtocolSocket(scratch);
  vok::StatusChain begun;
  SetSuccess(begun);
  reportStatus(kStateLookup0, begun, scratch);
  reportStatus(kStateLookup1, begun, scratch);
  reportStatus(kStateLookup2, begun, scratch);
  // Each report gives up the lock while the owner is told, and the owner or another task may have
  // disconnected meanwhile.
  if (closed_) return;
  // Taking g_cs with our lock held would reverse the lock order and could deadlock with
  // getServiceQuery(). On the way out, query is released while g_cs is still held, and our lock is
  // retaken only after g_cs is left.
  Unlock unlocked(*this);
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  vok::SmartPtr<IServiceQuery> query;
  {
    Lock again(*this);
    if (closed_) return;
    query = serviceQuery_;
  }
  // The manager may have gone while no lock was held, so it is used only if it is still the
  // current one.
  if (ClientSocketManager::isCurrentInstance(manager_, managerSerial_))
    manager_->scheduleLookup(this, query);
}

void ClientSocket::retryLookup(const vok::StatusChain& failure) {
  Lock held(*this);
  if (closed_) return;
  // Doubled before use: successive failures starting from 1 give countdowns of 2, 4, 8, 16, 32 and
  // 32. With 2, countDown() answers false once and then true.
  if (backoff_ < kMaxBackoff) backoff_ *= 2;
  countdown_ = backoff_;
  vok::StatusChain scratch;
  reportStatus(kStateFailed, failure, scratch);
  startLookup();
}

void ClientSocket::connectionEnded() {
  Lock held(*this);
  if (closed_) return;
  // Asked before startLookup(), whose dropProtocolSocket() resets the event. A set event means the
  // connection had been up, so the delays start again from the bottom.
  if (connected_.tryWait()) {
    countdown_ = 1;
    backoff_ = 1;
    holdOff_ = 1;
  } else {
    // Refused or unreachable: reconnecting at once would hammer the target.
    countdown_ = 1;
    // Used before doubling, unlike in retryLookup(): refusals starting from backoff 1 hold off for
    // 1, 2, 4, 8, 16, 32 and then 32 again.
    holdOff_ = backoff_;
    if (backoff_ < kMaxBackoff) backoff_ *= 2;
  }
  startLookup();
}

void ClientSocket::createProtocolSocket(vok::u16 protocol, vok::u32 address, vok::u16 port) {
  Lock held(*this);
  if (closed_) return;
  vok::StatusChain scratch;
  // A socket left from before would keep this one alive through its
  // reference; it goes the usual way.
  if (protocolSocket_) dropProtocolSocket(scratch);
  serviceInfo_.port = port;
  serviceInfo_.address = address;
  vok::StatusChain status;
  vok::SmartPtr<IClientSocketNoBlock> created = OpenProtocolSocket(*this, protocol, status);
  if (status.code >= 0 && created) {
    // Stored before the report, which gives up the lock: another task that comes in then must find
    // the socket in place.
    protocolSocket_ = created;
    vok::StatusChain ok;
    SetSuccess(ok);
    reportStatus(kStateConnecting, ok, scratch);
    return;
  }
  // A success code without a socket is a failure too, and the owner must not hear kStateFailed
  // with a success code.
  if (status.code >= 0) SetCode(status, kCodeFail);
  reportStatus(kStateFailed, status, scratch);
  countdown_ = 1;
  backoff_ = 1;
  // The next attempt waits for the lookup task: at once it would recurse
  // for as long as creation fails.
  holdOff_ = 1;
  startLookup();
}

bool ClientSocket::dropProtocolSocket(vok::StatusChain& status) {
  Lock held(*this);
  // Parked bytes belong to the connection being dropped and must not go out on the next one.
  pendingSend_.release();
  if (!protocolSocket_) {
    // Wakes every waiter, which then finds no protocol socket.
    connected_.set();
    vok::osdep::Sleep(1);
    connected_.reset();
    SetSuccess(status);
    return false;
  }
  // A set event means the connection was up. lost_ makes the next flushBuffer() report the loss
  // once, and awaitingReconnect_ makes sendNoBlock() refuse data until a connection is seen again.
  // Otherwise tasks may be waiting for the connection, and they are woken instead.
  if (connected_.tryWait()) {
    lost_ = true;
    awaitingReconnect_ = true;
  } else {
    connected_.set();
    vok::osdep::Sleep(1);
  }
  connected_.reset();
  vok::SmartPtr<IClientSocketNoBlock> socket;
  // Moved to a local before the lock is given up, so that other tasks no longer reach the socket
  // while it disconnects.
  socket.swap(protocolSocket_);
  {
    Unlock unlocked(*this);
    socket->disconnect(status);
  }
  socket.reset();
  return true;
}

void ClientSocket::reportStatus(vok::u32 state, const vok::StatusChain& stateStatus,
                                vok::StatusChain& status) {
  Lock held(*this);
  if (closed_) {
    SetClosed(status);
    return;
  }
  // State, status and count are recorded together before the owner is called, so a getStatus()
  // from within the callback sees the state being reported.
  lastState_ = state;
  lastStatus_ = stateStatus;
  ++changeCount_;
  // A socket seen connected takes data, even before the one reporting it
  // has marked it so: the lock is given up while the owner is told.
  if (state == kStateConnected) awaitingReconnect_ = false;
  vok::SmartPtr<ISocketOwner> owner(owner_);
  if (!owner) return;
  Unlock unlocked(*this);
  owner->status(state, stateStatus, status);
}

void ClientSocket::deliverReceived(const vok::BufferWrapper& data, vok::StatusChain& status) {
  Lock held(*this);
  if (closed_) {
    SetClosed(status);
    return;
  }
  vok::SmartPtr<ISocketOwner> owner(owner_);
  if (!owner) return;
  // An owner such as BufferingSocketOwner takes a lock of its own in receive(). With our lock
  // held, this could deadlock against a task that holds the owner's lock while calling this
  // socket.
  Unlock unlocked(*this);
  owner->receive(data, status);
}

void ClientSocket::setConnected() {
  Lock held(*this);
  awaitingReconnect_ = false;
  connected_.set();
}

void ClientSocket::setPendingSend(const vok::AutoBuffer& buffer) {
  Lock held(*this);
  // Replaces what was parked. flushBuffer() checks the size after its sendNoBlock() to learn
  // whether data came back this way.
  pendingSend_ = buffer;
}

vok::SmartPtr<IServiceQuery> ClientSocket::getServiceQuery() {
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  Lock held(*this);
  if (closed_) return vok::SmartPtr<IServiceQuery>();
  return serviceQuery_;
}

void ClientSocket::setServiceQuery(const vok::SmartPtr<IServiceQuery>& query) {
  Lock held(*this);
  // disconnect() has already taken the query out of a closed socket, so a later one is not kept.
  if (!closed_) serviceQuery_ = query;
}

vok::SmartPtr<IServiceQuery> ClientSocket::takeServiceQuery() {
  Lock held(*this);
  vok::SmartPtr<IServiceQuery> query;
  // The reference moves out without staying behind here, so the caller can drop the query after
  // our lock is left.
  query.swap(serviceQuery_);
  return query;
}

bool ClientSocket::isClosed() {
  Lock held(*this);
  return closed_;
}

vok::SmartPtr<IClientSocketNoBlock> ClientSocket::getProtocolSocket() {
  Lock held(*this);
  return protocolSocket_;
}

vok::SmartPtr<CoreLease> ClientSocket::getCoreLease() const {
  return manager_ != nullptr ? manager_->lease() : vok::SmartPtr<CoreLease>();
}

bool ClientSocket::countDown() {
  Lock held(*this);
  // Stops at 0 instead of wrapping round, so once the countdown has run out each further call
  // answers true until a new value is set.
  if (countdown_ > 0) --countdown_;
  return countdown_ == 0;
}

vok::u32 ClientSocket::countdown() {
  Lock held(*this);
  return countdown_;
}

vok::u32 ClientSocket::backoff() {
  Lock held(*this);
  return backoff_;
}

bool ClientSocket::isHeldOff() {
  Lock held(*this);
  return holdOff_ > 0;
}

bool ClientSocket::holdOff(bool timedOut) {
  Lock held(*this);
  // Only timed-out waits use up the delay. With holdOff_ at 2, the first such call still answers
  // true and the second answers false.
  if (timedOut && holdOff_ > 0) --holdOff_;
  return holdOff_ > 0;
}

void ClientSocket::waitConnected(vok::u32 timeout, vok::StatusChain& status) {
  Lock held(*this);
  if (closed_) {
    SetClosed(status);
    return;
  }
  {
    // setConnected() and dropProtocolSocket() need our lock to set the event, so waiting with it
    // held would block the very task waited for.
    Unlock unlocked(*this);
    connected_.wait(timeout);
  }
  // The wait ends on a connection, a drop or the timeout alike, so the outcome is read from the
  // state under the lock. A dropped connection leaves no protocol socket and gives
  // kCodeNotConnected.
  if (closed_) {
    SetClosed(status);
  } else if (!protocolSocket_) {
    SetCode(status, kCodeNotConnected);
  } else if (connected_.tryWait()) {
    SetSuccess(status);
  } else {
    // Still connecting when the time ran out.
    SetCode(status, kCodeTimedOut);
  }
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

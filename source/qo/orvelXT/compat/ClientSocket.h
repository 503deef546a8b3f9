// The protocol-neutral client socket the layer hands out. It has the socket
// manager look its service up, creates a protocol socket of the stack the
// lookup chose and forwards data operations to it, tells its owner every
// state change, retries failed lookups with a growing backoff, restarts
// the lookup when a connection is lost, and keeps one buffer of outgoing
// data while no protocol socket can take it.
//
// Locks: the socket's own recursive lock guards its fields. Owner callbacks
// (except in disconnect), waits and calls into protocol sockets that may
// block run with it given up. ClientSocketManager::g_cs is never taken while
// it is held; the manager takes g_cs first, then this lock.
#pragma once

#include "platform/orvel/OrvelLibrary.h"
#include "platform/orvel/ServiceInfo.h"
#include "qo/orvelXT/compat/ClientSocketManager.h"
#include "qo/orvelXT/compat/IClientSocket.h"
#include "qo/orvelXT/compat/IServiceQuery.h"
#include "qo/vok/AutoBuffer.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StatusChain.h"
#include "qo/vok/osdep/CriticalSection.h"
#include "qo/vok/osdep/Event.h"

namespace qo {
namespace orvelXT {
namespace compat {

class ClientSocket
    : public vok::RefCountedImplementation<IClientSocketNoBlock, vok::RefCountedThreadSafePolicy> {
 public:
  // Registers with the socket manager and, when that succeeded, starts the
  // first lookup once the caller holds its reference. Without a manager the
  // status is 0x8ABC7002 and no lookup runs (disconnect still works).
  static vok::SmartPtr<ClientSocket> create(const ServiceInfo& info, const OrvelSessionPtr& session,
                                            const vok::SmartPtr<ISocketOwner>& owner, bool blocking,
                                            bool classicAllowed, vok::StatusChain& status);
  ~ClientSocket() override;

  // --- IClientSocketNoBlock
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
  // Tells the owner 6 and 7 (E_ABORT), drops the protocol socket and the
  // service query; every later operation answers 0x8ABC5007.
  void disconnect(vok::StatusChain& status) override;
  void waitUntilConnected(vok::u32 timeout, vok::StatusChain& status) override;
  void send(const vok::BufferWrapper& data, bool wait, vok::StatusChain& status) override;
  void send(const vok::BufferWrapper& data, bool wait, vok::u32 timeout,
            vok::StatusChain& status) override;
  void flushUnsentData(vok::StatusChain& status) override;
  void sendNoBlock(vok::AutoBuffer& data, vok::StatusChain& status) override;
  void flushBuffer(vok::i32& remaining, vok::StatusChain& status) override;

  // --- For the manager and the protocol sockets.
  // A new lookup: states 0, 1, 2, then the manager schedules it. Called
  // with the lock held.
  void startLookup();
  // Doubles the backoff (up to 32), tells the owner 6 with failure and
  // starts a new lookup.
  void retryLookup(const vok::StatusChain& failure);
  // The protocol socket's connection ended (after its state 6 was told):
  // a new lookup, whose connection waits at least one lookup pass. A
  // connection that was never established (refused, unreachable) waits the
  // backoff, which doubles as for a failed lookup.
  void connectionEnded();
  // The lookup found the service over protocol (1 classic, else the
  // next-generation core).
  void createProtocolSocket(vok::u16 protocol, vok::u32 address, vok::u16 port);
  // With the lock held; true when there was one.
  bool dropProtocolSocket(vok::StatusChain& status);
  // With the lock held: the owner hears the state (with the lock given up).
  void reportStatus(vok::u32 state, const vok::StatusChain& stateStatus, vok::StatusChain& status);
  // With the lock held: the owner gets the bytes (with the lock given up).
  void deliverReceived(const vok::BufferWrapper& data, vok::StatusChain& status);
  // Also ends the refusal of sendNoBlock that followed a lost connection.
  void setConnected();
  // Unsent data of the protocol socket, handed over again by flushBuffer.
  void setPendingSend(const vok::AutoBuffer& buffer);
  // The held query with a reference added; null when closed. Takes g_cs:
  // never call it with the socket's lock held.
  vok::SmartPtr<IServiceQuery> getServiceQuery();
  // Under g_cs (by the manager).
  void setServiceQuery(const vok::SmartPtr<IServiceQuery>& query);
  // The held query, which the socket no longer holds; under g_cs (by the
  // manager that goes).
  vok::SmartPtr<IServiceQuery> takeServiceQuery();
  bool isClosed();
  // The protocol socket in use, or null.
  vok::SmartPtr<IClientSocketNoBlock> getProtocolSocket();
  // The manager's next-generation core with a reference added, null without
  // a manager. It stays fixed for the manager's life, so it is read without
  // g_cs (which must not be waited for while this socket's lock is held).
  vok::SmartPtr<CoreLease> getCoreLease() const;

  // Lookup passes left before an unanswered lookup counts as failed; true
  // when the count reached 0.
  bool countDown();
  vok::u32 countdown();
  vok::u32 backoff();
  // The next connection waits for lookup passes that timed out: a new
  // lookup then waits for the lookup task instead of connecting at once.
  bool isHeldOff();
  // By the lookup task: true while the socket still waits; a pass that timed
  // out counts one down.
  bool holdOff(bool timedOut);

  // Fixed after construction.
  const ServiceInfo& serviceInfo() const { return serviceInfo_; }
  IOrvelSession* session() const { return session_.get(); }
  bool isBlocking() const { return blocking_; }
  bool classicAllowed() const { return classicAllowed_; }
  bool xtAllowed() const { return xtAllowed_; }

  // The socket's lock, also taken by its protocol sockets' callbacks.
  void enterLock();
  void leaveLock();
  // Gives up every level of the lock the calling task holds (it must hold
  // it); retakeLock(levels) takes them back.
  vok::u32 releaseLock();
  void retakeLock(vok::u32 levels);

  class Lock {
   public:
    explicit Lock(ClientSocket& s) : s_(s) { s_.enterLock(); }
    ~Lock() { s_.leaveLock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    ClientSocket& s_;
  };
  class Unlock {
   public:
    explicit Unlock(ClientSocket& s) : s_(s), levels_(s.releaseLock()) {}
    ~Unlock() { s_.retakeLock(levels_); }
    Unlock(const Unlock&) = delete;
    Unlock& operator=(const Unlock&) = delete;

   private:
    ClientSocket& s_;
    vok::u32 levels_;
  };

 private:
  ClientSocket(const ServiceInfo& info, const OrvelSessionPtr& session,
               const vok::SmartPtr<ISocketOwner>& owner, bool blocking, bool classicAllowed,
               vok::StatusChain& status);
  // Lock held: waits for connected with the lock given up.
  void waitConnected(vok::u32 timeout, vok::StatusChain& status);

  vok::osdep::CriticalSection lock_;
  vok::u32 lockDepth_;  // levels the holder has entered
  ClientSocketManager* manager_;
  vok::u32 managerSerial_;
  ServiceInfo serviceInfo_;
  OrvelSessionPtr session_;
  vok::SmartPtr<IServiceQuery> serviceQuery_;
  vok::SmartPtr<ISocketOwner> owner_;
  vok::SmartPtr<IClientSocketNoBlock> protocolSocket_;
  vok::osdep::Event connected_;  // manual reset
  vok::u32 lastState_;
  vok::StatusChain lastStatus_;
  vok::u32 changeCount_;
  vok::u32 countdown_;
  vok::u32 backoff_;
  vok::u32 holdOff_;  // timed-out lookup passes before the next connection
  vok::AutoBuffer pendingSend_;
  bool closed_;
  bool lost_;
  // A connection was lost and no new one is established yet.
  bool awaitingReconnect_;
  bool blocking_;
  bool classicAllowed_;
  bool xtAllowed_;
};

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

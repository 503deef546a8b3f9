// The process-wide core of the socket layer: it exists while someone holds
// what RegisterLibrary handed out. It decides once which protocols may be
// used, loads the next-generation core when that protocol is on, shares one
// service query per host among the client sockets, and runs the lookup task
// that has each socket create its protocol socket once its lookup succeeds.
//
// Locks: g_cs guards the manager, every service query and their counts. It
// is taken before a client socket's own lock, never while holding one.
#pragma once

#include <list>
#include <map>
#include <set>

#include "platform/orvel/XTCore.h"
#include "qo/orvelXT/compat/IServiceQuery.h"
#include "qo/vok/LoadSharedLibrary.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StatusChain.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/osdep/CriticalSection.h"
#include "qo/vok/osdep/Event.h"
#include "qo/vok/osdep/Thread.h"

namespace qo {
namespace orvelXT {
namespace compat {

class ClientSocket;

typedef vok::LoadedInterface<IOrvelXT3> CoreHolder;

// The loaded next-generation core and the event its service queries may set.
// The manager, each service query and each next-generation socket with a
// core socket hold it, so that the core is unloaded, and the event goes,
// only after the last object of the core was let go.
class CoreLease : public vok::RefCountedImplementation<vok::IRefCounted,
                                                       vok::RefCountedThreadSafePolicy> {
 public:
  CoreLease() : wake(false, false) {}
  // Releases the interface and unloads the library; never let go of the
  // last reference while holding g_cs.
  ~CoreLease() override;

  // Empty when the next-generation protocol is off or its core failed to load.
  CoreHolder core;
  // Wakes the lookup task; automatic reset.
  vok::osdep::Event wake;
};

// A held recursive lock given up for one scope (one level) and taken back.
class CriticalSectionUnlock {
 public:
  explicit CriticalSectionUnlock(vok::osdep::CriticalSection& cs) : cs_(cs) { cs_.leave(); }
  ~CriticalSectionUnlock() { cs_.enter(); }
  CriticalSectionUnlock(const CriticalSectionUnlock&) = delete;
  CriticalSectionUnlock& operator=(const CriticalSectionUnlock&) = delete;

 private:
  vok::osdep::CriticalSection& cs_;
};

class ClientSocketManager
    : public vok::RefCountedImplementationEx<vok::IRefCounted, vok::RefCountedCriticalSectionPolicy>,
      public vok::osdep::Thread {
 public:
  static vok::osdep::CriticalSection g_cs;
  // The one manager; null when none exists. Guarded by g_cs.
  static ClientSocketManager* g_instance;

  static constexpr const char* kLookupTaskName = "Orvel Client Socket Service Lookup Thread";
  static constexpr vok::u32 kLookupTaskStack = 32768;
  // The lookup task's wait while lookups are pending.
  static constexpr vok::u32 kPendingWaitTicks = 500;

  static ClientSocketManager* getInstance() { return g_instance; }
  // p with this serial is the current manager: a later manager made at the
  // address of one that is gone is not taken for it.
  static bool isCurrentInstance(const ClientSocketManager* p, vok::u32 serial) {
    return p != nullptr && p == g_instance && p->serial_ == serial;
  }
  static bool instanceExists() { return g_instance != nullptr; }

  ~ClientSocketManager() override;

  // The following run under g_cs.
  // By a client socket's construction: starts the lookup task the first time.
  void registerSocket(ClientSocket* socket);
  void unregisterSocket(ClientSocket* socket);
  // By a client socket's startLookup: connects at once when the host's
  // query is ready, else queues the socket for the lookup task. A null query
  // is replaced by the host's (created when needed), which the socket keeps.
  void scheduleLookup(ClientSocket* socket, vok::SmartPtr<IServiceQuery>& query);
  vok::SmartPtr<IServiceQuery> getOrCreateQuery(const vok::WString& host, vok::StatusChain& status);
  // By a service query's destruction.
  void forgetQuery(const IServiceQuery* query, const vok::WString& host);

  // Without g_cs: asks the query for the socket's service and has the socket
  // create its protocol socket when the protocol is allowed for it. With
  // countDown, an unusable answer counts the socket's lookup passes down
  // and, at 0, restarts its lookup with 0x8ABC0011. True when the socket's
  // lookup is over for this round.
  bool tryConnect(ClientSocket* socket, IServiceQuery* query, bool countDown);

  // Fixed from construction on.
  bool classicEnabled() const { return classicEnabled_; }
  bool xtEnabled() const { return xtEnabled_; }
  vok::u32 serial() const { return serial_; }
  // Null when the next-generation protocol is off or its core failed to load.
  IOrvelXT3* core() const { return lease_->core.interface.get(); }
  // The core and the wake event, for those that keep them past the manager.
  const vok::SmartPtr<CoreLease>& lease() const { return lease_; }

  // Observations, under g_cs.
  vok::u32 registeredSocketCount() const { return static_cast<vok::u32>(sockets_.size()); }
  vok::u32 pendingCount() const { return static_cast<vok::u32>(pending_.size()); }
  vok::u32 queryCount() const { return static_cast<vok::u32>(queries_.size()); }
  bool lookupTaskStarted() const { return threadStarted_; }

 protected:
  vok::i32 proc() override;

 private:
  friend vok::SmartPtr<vok::IRefCounted> RegisterLibrary(vok::StatusChain& status);
  ClientSocketManager();

  // One socket of a pass; true when it leaves the list.
  bool pollSocket(ClientSocket* socket, bool timedOut);

  vok::SmartPtr<CoreLease> lease_;
  vok::osdep::Event& wake_;
  vok::u32 serial_;
  std::set<ClientSocket*> sockets_;
  std::map<vok::WString, IServiceQuery*> queries_;  // no references held
  std::list<vok::SmartPtr<ClientSocket>> pending_;
  bool threadStarted_;
  bool classicEnabled_;
  bool xtEnabled_;
  bool stopping_;
  // Calls of scheduleLookup that gave up g_cs to connect; the destructor
  // waits for them before the manager goes.
  vok::u32 connecting_;
};

// Creates the manager when none exists and hands it out with a reference;
// the layer works while that reference is held. status: success.
vok::SmartPtr<vok::IRefCounted> RegisterLibrary(vok::StatusChain& status);

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

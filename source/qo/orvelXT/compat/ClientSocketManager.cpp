#include "qo/orvelXT/compat/ClientSocketManager.h"

#include <exception>

#include "qo/orvelXT/compat/ClientSocket.h"
#include "qo/orvelXT/compat/GetEnabledProtocols.h"
#include "qo/orvelXT/compat/ServiceQuery.h"
#include "qo/orvelXT/compat/SocketCodes.h"
#include "qo/vok/ReportUnexpectedException.h"
#include "qo/vok/osdep/OutputReleaseAssertion.h"

namespace qo {
namespace orvelXT {
namespace compat {

namespace {

const char* const kFile = "qo/orvelXT/compat/ClientSocketManager";
const vok::u32 kLineUnloadCore = 200;
const int kLineNoXTCore = 80;

// Counted under g_cs: made before g_cs is given up, dropped after it is
// taken back.
class ConnectingMark {
 public:
  explicit ConnectingMark(vok::u32& count) : count_(count) { ++count_; }
  ~ConnectingMark() { --count_; }
  ConnectingMark(const ConnectingMark&) = delete;
  ConnectingMark& operator=(const ConnectingMark&) = delete;

 private:
  vok::u32& count_;
};

}  // namespace

vok::osdep::CriticalSection ClientSocketManager::g_cs;
ClientSocketManager* ClientSocketManager::g_instance = nullptr;

namespace {
// Serials of the managers made so far, under g_cs.
vok::u32 g_serials = 0;
}  // namespace

CoreLease::~CoreLease() {
  core.interface.reset();
  try {
    core.library.unload();
  } catch (const std::exception& e) {
    vok::exception::ReportUnexpectedException(&e, kFile, kLineUnloadCore);
  } catch (...) {
    vok::exception::ReportUnexpectedException(nullptr, kFile, kLineUnloadCore);
  }
}

constexpr const char* ClientSocketManager::kLookupTaskName;
constexpr vok::u32 ClientSocketManager::kLookupTaskStack;
constexpr vok::u32 ClientSocketManager::kPendingWaitTicks;

vok::SmartPtr<vok::IRefCounted> RegisterLibrary(vok::StatusChain& status) {
  SetSuccess(status);
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  if (ClientSocketManager::g_instance == nullptr) new ClientSocketManager();
  return vok::SmartPtr<vok::IRefCounted>(
      static_cast<vok::IRefCounted*>(ClientSocketManager::g_instance));
}

ClientSocketManager::ClientSocketManager()
    : vok::RefCountedImplementationEx<vok::IRefCounted, vok::RefCountedCriticalSectionPolicy>(&g_cs),
      lease_(new CoreLease),
      wake_(lease_->wake),
      serial_(++g_serials),
      threadStarted_(false),
      classicEnabled_(false),
      xtEnabled_(false),
      stopping_(false),
      connecting_(0) {
  GetEnabledProtocols(nullptr, classicEnabled_, xtEnabled_);
  if (xtEnabled_) {
    vok::StatusChain status;
    vok::LoadSharedLibraryInterface(vok::WString(u"tembrask"), kXTCoreInterfaceVersion,
                                    lease_->core, status);
    if (status.code < 0) {
      vok::osdep::OutputReleaseAssertion("0", "failed to load Orvel XT", kFile, kLineNoXTCore);
      xtEnabled_ = false;
      classicEnabled_ = true;
    }
  }
  g_instance = this;
}

ClientSocketManager::~ClientSocketManager() {
  // The last release holds g_cs; the lookup task needs it to finish a pass.
  g_instance = nullptr;
  stopping_ = true;
  {
    CriticalSectionUnlock unlocked(g_cs);
    if (threadStarted_) {
      wake_.set();
      joinAndClose();
    }
  }
  // A socket that gave up g_cs to connect comes back to a living manager.
  while (connecting_ > 0) {
    CriticalSectionUnlock unlocked(g_cs);
    vok::osdep::Sleep(1);
  }
  std::list<vok::SmartPtr<ClientSocket>> pending;
  pending.swap(pending_);
  // No lookup of theirs runs again: their queries, and with them the core,
  // need not wait for the sockets to go.
  std::list<vok::SmartPtr<IServiceQuery>> queries;
  for (const auto& socket : pending) queries.push_back(socket->takeServiceQuery());
  vok::SmartPtr<CoreLease> lease;
  lease.swap(lease_);
  {
    CriticalSectionUnlock unlocked(g_cs);
    queries.clear();
    pending.clear();
    // The core stays loaded while a query or a core socket still holds it.
    lease.reset();
  }
}

void ClientSocketManager::registerSocket(ClientSocket* socket) {
  if (!threadStarted_) {
    start(kLookupTaskName, kLookupTaskStack);
    threadStarted_ = true;
  }
  sockets_.insert(socket);
}

void ClientSocketManager::unregisterSocket(ClientSocket* socket) { sockets_.erase(socket); }

void ClientSocketManager::scheduleLookup(ClientSocket* socket,
                                         vok::SmartPtr<IServiceQuery>& query) {
  if (stopping_) return;
  bool done = false;
  vok::StatusChain status;
  // A socket told to wait before it connects again waits for the lookup
  // task's passes; the task is woken all the same, so that it counts them.
  const bool deferred = socket->isHeldOff();
  if (query) {
    if (!deferred && query->getStatus(socket->classicAllowed(), status) && status.code >= 0) {
      ConnectingMark mark(connecting_);
      CriticalSectionUnlock unlocked(g_cs);
      done = tryConnect(socket, query.get(), false);
    }
  } else {
    query = getOrCreateQuery(socket->serviceInfo().host, status);
    socket->setServiceQuery(query);
  }
  if (!done && !stopping_) {
    pending_.push_back(vok::SmartPtr<ClientSocket>(socket));
    wake_.set();
  }
}

vok::SmartPtr<IServiceQuery> ClientSocketManager::getOrCreateQuery(const vok::WString& host,
                                                                   vok::StatusChain& status) {
  auto it = queries_.find(host);
  if (it != queries_.end()) {
    SetSuccess(status);
    return vok::SmartPtr<IServiceQuery>(it->second);
  }
  vok::SmartPtr<IServiceQuery> query(new ServiceQuery(host, status));
  queries_[host] = query.get();
  return query;
}

void ClientSocketManager::forgetQuery(const IServiceQuery* query, const vok::WString& host) {
  auto it = queries_.find(host);
  if (it != queries_.end() && it->second == query) queries_.erase(it);
}

bool ClientSocketManager::tryConnect(ClientSocket* socket, IServiceQuery* query, bool countDown) {
  vok::u16 protocol = 0;
  vok::u32 address = 0;
  vok::u16 port = 0;
  vok::StatusChain status;
  query->lookupPortAndProtocol(socket->serviceInfo().serviceName, socket->serviceInfo().serviceClass,
                               protocol, address, port, status);
  if (status.code >= 0 && ((protocol == kProtocolClassic && socket->classicAllowed()) ||
                           (protocol == kProtocolXT && socket->xtAllowed()))) {
    socket->createProtocolSocket(protocol, address, port);
    return true;
  }
  // Only a restarted lookup ends this round; otherwise the socket stays
  // pending and is counted down on the next timed-out pass.
  if (countDown && socket->countDown()) {
    vok::StatusChain failure;
    SetCode(failure, kCodeLookupFailed);
    socket->retryLookup(failure);
    return true;
  }
  return false;
}

bool ClientSocketManager::pollSocket(ClientSocket* socket, bool timedOut) {
  vok::SmartPtr<IServiceQuery> query = socket->getServiceQuery();
  if (!query) return true;  // closed
  if (socket->holdOff(timedOut)) return false;
  vok::StatusChain status;
  const bool ready = query->getStatus(socket->classicAllowed(), status);
  if (ready) return tryConnect(socket, query.get(), timedOut);
  if (status.code < 0 && timedOut && socket->countDown()) {
    socket->retryLookup(status);
    return true;
  }
  return false;
}

vok::i32 ClientSocketManager::proc() {
  std::list<vok::SmartPtr<ClientSocket>> local;
  bool leftPending = false;
  for (;;) {
    bool timedOut = false;
    if (leftPending) {
      timedOut = !wake_.wait(kPendingWaitTicks);
    } else {
      wake_.wait();
    }
    {
      vok::osdep::CriticalSectionLock hold(g_cs);
      if (stopping_) break;
      if (pending_.empty()) {
        leftPending = false;
        continue;
      }
      local.swap(pending_);
    }
    for (auto it = local.begin(); it != local.end();) {
      // The list holds the socket while it is polled.
      if (pollSocket(it->get(), timedOut)) {
        it = local.erase(it);
      } else {
        ++it;
      }
    }
    {
      vok::osdep::CriticalSectionLock hold(g_cs);
      // Ahead of the sockets queued meanwhile; when stopping, the destructor
      // lets go of them with the others.
      pending_.splice(pending_.begin(), local);
      if (stopping_) break;
      leftPending = !pending_.empty();
    }
  }
  return 0;
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

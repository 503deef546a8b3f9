/*
 * Keeps a map of writers behind one registered manager and polls them from a background task. The
 * constructor publishes the manager in g_TheManager and may start ProcessThread, whose passes call
 * process(); getWriter() reaches the same map through the global. Methods that touch the map take
 * g_TheCriticalSection themselves and call one another with it held, so it must stay recursive.
 * Shutdown has a fixed order: the task is joined without the lock, the manager is unregistered
 * under it, then the writers go.
 */
#include "qo/orvel/requests/netwriter/NetworkRequestWriterManager.h"

#include <exception>
#include <iterator>

#include "qo/orvelXT/compat/ClientSocketManager.h"
#include "qo/vok/Exception.h"
#include "qo/vok/ReportUnexpectedException.h"
#include "qo/vok/StatusChain.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netwriter {

NetworkRequestWriterManager* NetworkRequestWriterManager::g_TheManager = nullptr;
vok::osdep::CriticalSection& NetworkRequestWriterManager::g_TheCriticalSection =
    *new vok::osdep::CriticalSection();

namespace {
const vok::u32 kLinePassFailed = 160;
}  // namespace

// The task starts in the constructor body, when stop_ is built and the virtual proc() already
// resolves to this class.
ProcessThread::ProcessThread() : stop_(false, false) { start(kTaskName, 0); }

// At most one pass still runs to its end before proc() sees the event. A caller holding
// g_TheCriticalSection would deadlock here against a pass waiting for that lock.
ProcessThread::~ProcessThread() {
  stop_.set();
  joinAndClose();
}

vok::i32 ProcessThread::proc() {
  // One wait is both pause and stop signal: a timeout leads to a pass, a set event ends the loop
  // without waiting out the ticks.
  while (!stop_.wait(kPollTicks)) {
    // A failed pass (the lock is left on the way out) must not end polling
    // for every writer of the process.
    try {
      vok::osdep::CriticalSectionLock hold(NetworkRequestWriterManager::g_TheCriticalSection);
      if (NetworkRequestWriterManager::g_TheManager != nullptr)
        NetworkRequestWriterManager::g_TheManager->process();
    } catch (const std::exception& e) {
      vok::exception::ReportUnexpectedException(&e, NetworkRequestWriterManager::kFile,
                                                kLinePassFailed);
    } catch (...) {
      vok::exception::ReportUnexpectedException(nullptr, NetworkRequestWriterManager::kFile,
                                                kLinePassFailed);
    }
  }
  return 0;
}

NetworkRequestWriterManager::NetworkRequestWriterManager(const OrvelSessionPtr& session,
                                                         bool createThread, bool classicAllowed)
    : session_(session), thread_(nullptr), classicAllowed_(classicAllowed) {
  // Held to the end of the constructor, so the first pass of a new task waits until the manager is
  // complete.
  vok::osdep::CriticalSectionLock hold(g_TheCriticalSection);
  if (g_TheManager != nullptr) {
    vok::exception::Throw<vok::exception::MultipleRegistration>(kFile, kLineSecondManager);
  }
  g_TheManager = this;
  vok::StatusChain status;
  status.code = vok::StatusChain::kInitialCode;
  registration_ = orvelXT::compat::RegisterLibrary(status);
  if (createThread) {
    try {
      thread_ = new ProcessThread();
    } catch (...) {
      // No destructor runs for a constructor that throws, so the global must be cleared here or it
      // would point to freed memory.
      g_TheManager = nullptr;
      throw;
    }
  }
}

NetworkRequestWriterManager::~NetworkRequestWriterManager() {
  // Without the lock: a pass in progress ends first, and none follows.
  ProcessThread* thread = thread_;
  thread_ = nullptr;
  delete thread;
  // Declared outside the block so that the swapped-out writers are destroyed after the lock is
  // left; registration_, a member, goes after the whole body.
  WriterMap writers;
  {
    vok::osdep::CriticalSectionLock hold(g_TheCriticalSection);
    if (g_TheManager == this) g_TheManager = nullptr;
    writers.swap(writers_);
    session_.reset();
  }
  // Writers no one else holds go here, with their sockets, before the
  // registration of the socket layer.
  writers.clear();
}

vok::SmartPtr<IRequestWritable> NetworkRequestWriterManager::getWriter(
    const vok::WString& host, const vok::WString& service) {
  vok::osdep::CriticalSectionLock hold(g_TheCriticalSection);
  // Check and use share one hold of the lock, which the destructor needs to clear g_TheManager, so
  // the manager cannot be unregistered in between.
  if (g_TheManager == nullptr) {
    vok::exception::Throw<vok::exception::UnregisteredLibrary>(kFile, kLineUnregistered);
  }
  vok::SmartPtr<NetworkRequestWriter> writer = g_TheManager->findOrCreateWriter(host, service);
  return vok::SmartPtr<IRequestWritable>(writer.get());
}

vok::SmartPtr<NetworkRequestWriter> NetworkRequestWriterManager::findWriter(
    const vok::WString& host, const vok::WString& service) {
  vok::osdep::CriticalSectionLock hold(g_TheCriticalSection);
  auto found = writers_.find(std::make_pair(host, service));
  if (found == writers_.end()) return vok::SmartPtr<NetworkRequestWriter>();
  return found->second;
}

vok::SmartPtr<NetworkRequestWriter> NetworkRequestWriterManager::findOrCreateWriter(
    const vok::WString& host, const vok::WString& service) {
  vok::osdep::CriticalSectionLock hold(g_TheCriticalSection);
  vok::SmartPtr<NetworkRequestWriter> writer = findWriter(host, service);
  if (writer) return writer;
  writer =
      new NetworkRequestWriter(&g_TheCriticalSection, host, service, session_, classicAllowed_);
  writers_[std::make_pair(host, service)] = writer;
  return writer;
}

void NetworkRequestWriterManager::process() {
  vok::osdep::CriticalSectionLock hold(g_TheCriticalSection);
  for (auto it = writers_.begin(); it != writers_.end();) {
    // Taken before the erase, which invalidates the iterator of the erased entry. An exception
    // from a writer leaves the loop at once, and the next pass starts again at the first writer.
    auto next = std::next(it);
    if (!it->second->process()) writers_.erase(it);
    it = next;
  }
}

vok::u32 NetworkRequestWriterManager::writerCount() {
  vok::osdep::CriticalSectionLock hold(g_TheCriticalSection);
  return static_cast<vok::u32>(writers_.size());
}

void NewNetworkRequestWriterManager(vok::SmartPtr<INetworkWriter>& result,
                                    const OrvelSessionPtr& session, bool createThread,
                                    bool classicAllowed) {
  result = new NetworkRequestWriterManager(session, createThread, classicAllowed);
}

vok::SmartPtr<IRequestWritable> GetRequestWriter(const vok::WString& host,
                                                 const vok::WString& service) {
  return NetworkRequestWriterManager::getWriter(host, service);
}

}  // namespace netwriter
}  // namespace requests
}  // namespace orvel
}  // namespace qo

// The process-wide registry of network request writers, one per (target
// host, service), with the polling task that drives them. The manager, every
// writer, every status reader and the polling task share one recursive lock,
// g_TheCriticalSection.
#pragma once

#include <map>
#include <utility>

#include "platform/orvel/OrvelLibrary.h"
#include "qo/orvel/requests/IRequestWritable.h"
#include "qo/orvel/requests/netwriter/INetworkWriter.h"
#include "qo/orvel/requests/netwriter/NetworkRequestWriter.h"
#include "qo/vok/Noncopyable.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/osdep/CriticalSection.h"
#include "qo/vok/osdep/Event.h"
#include "qo/vok/osdep/Thread.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netwriter {

// "Orvel Network Request Writer": every 10 ticks one pass of the registered
// manager, until it is stopped.
class ProcessThread : public vok::osdep::Thread, public vok::Noncopyable {
 public:
  static constexpr const char* kTaskName = "Orvel Network Request Writer";
  static const vok::u32 kPollTicks = 10;

  // Starts the task at once.
  ProcessThread();
  // Stops the task and waits for its end.
  ~ProcessThread() override;

 protected:
  vok::i32 proc() override;

 private:
  vok::osdep::Event stop_;
};

class NetworkRequestWriterManager
    : public vok::RefCountedImplementation<INetworkWriter, vok::RefCountedThreadSafePolicy>,
      public vok::Noncopyable {
 public:
  static constexpr const char* kFile = "qo/orvel/requests/netwriter/NetworkRequestWriterManager";
  static const vok::u32 kLineUnregistered = 77;
  static const vok::u32 kLineSecondManager = 96;

  // The registered manager (no counted reference), or null.
  static NetworkRequestWriterManager* g_TheManager;
  // Made at load and never destroyed: static destructors of other files
  // (the host protocol's among them) may still release a manager.
  static vok::osdep::CriticalSection& g_TheCriticalSection;

  // Registers itself; MultipleRegistration (line 96) when a manager is
  // registered already, which stays.
  NetworkRequestWriterManager(const OrvelSessionPtr& session, bool createThread,
                              bool classicAllowed);
  // Stops the polling task, unregisters and lets the writers go.
  ~NetworkRequestWriterManager() override;

  // The registered manager's writer for (host, service), made on demand;
  // UnregisteredLibrary (line 77) without a manager.
  static vok::SmartPtr<IRequestWritable> getWriter(const vok::WString& host,
                                                   const vok::WString& service);

  vok::SmartPtr<NetworkRequestWriter> findWriter(const vok::WString& host,
                                                 const vok::WString& service);
  // A writer that cannot be made is not kept; its exception goes on.
  vok::SmartPtr<NetworkRequestWriter> findOrCreateWriter(const vok::WString& host,
                                                         const vok::WString& service);

  // One polling pass: every writer polled in key order, the retired erased.
  void process() override;

  vok::u32 writerCount();
  bool hasThread() const { return thread_ != nullptr; }

 private:
  // Host, then service, letter case ignored.
  struct KeyLess {
    bool operator()(const std::pair<vok::WString, vok::WString>& a,
                    const std::pair<vok::WString, vok::WString>& b) const {
      if (a.first < b.first) return true;
      if (b.first < a.first) return false;
      return a.second < b.second;
    }
  };
  typedef std::map<std::pair<vok::WString, vok::WString>, vok::SmartPtr<NetworkRequestWriter>,
                   KeyLess>
      WriterMap;

  vok::SmartPtr<vok::IRefCounted> registration_;
  OrvelSessionPtr session_;
  WriterMap writers_;
  ProcessThread* thread_;
  bool classicAllowed_;
};

// A new manager with one reference in result.
void NewNetworkRequestWriterManager(vok::SmartPtr<INetworkWriter>& result,
                                    const OrvelSessionPtr& session, bool createThread,
                                    bool classicAllowed);

// NetworkRequestWriterManager::getWriter.
vok::SmartPtr<IRequestWritable> GetRequestWriter(const vok::WString& host,
                                                 const vok::WString& service);

}  // namespace netwriter
}  // namespace requests
}  // namespace orvel
}  // namespace qo

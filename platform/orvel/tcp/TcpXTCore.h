// The next-generation networking core of Linux hosts: client sockets over
// TCP and service lookup through getaddrinfo and the services INI file.
// The platform's module loader offers it at "/c/qo-rt/system/tembrask.out"
// whenever no core of its own stands there.
#pragma once

#include <memory>
#include <string>

#include "platform/orvel/XTCore.h"
#include "qo/vok/RefCounted.h"

namespace platform {
namespace orvel {
namespace tcp {

class Engine;

class TcpXTCore
    : public qo::vok::RefCountedImplementation<qo::orvelXT::IOrvelXT3,
                                                qo::vok::RefCountedThreadSafePolicy> {
 public:
  // Null when its tasks cannot be started.
  static TcpXTCore* create();
  // Joins the core's tasks.
  ~TcpXTCore() override;

  void reserved2(qo::vok::StatusChain& status) override;
  void reserved3(qo::vok::StatusChain& status) override;
  void reserved4(qo::vok::StatusChain& status) override;
  qo::vok::SmartPtr<qo::orvelXT::IOrvelXTClientSocket> newClientSocket(
      const qo::orvelXT::ServiceInfo& info, bool flag, IOrvelSession* session,
      const qo::vok::SmartPtr<qo::orvelXT::ISocketOwner>& owner,
      qo::vok::StatusChain& status) override;
  void reserved6(qo::vok::StatusChain& status) override;
  qo::vok::SmartPtr<qo::orvelXT::IOrvelXTServiceQuery> newServiceQuery(
      const qo::vok::WString& host, qo::vok::StatusChain& status) override;

 private:
  explicit TcpXTCore(std::shared_ptr<Engine> engine);
  const std::shared_ptr<Engine> engine_;
};

// The core's exported entry: a new core for version 2001.
qo::vok::IRefCounted* GetInterface(unsigned long version, qo::vok::StatusChain& status);

}  // namespace tcp
}  // namespace orvel
}  // namespace platform

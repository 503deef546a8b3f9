// A service query of the TCP core: ready once its host resolves to an IPv4
// address; lookups then give that address and the port configured for the
// service (protocol 2 only). A host that does not resolve is reported as
// unreachable, and resolved again at the next status check.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/orvel/XTCore.h"
#include "qo/vok/RefCounted.h"

namespace platform {
namespace orvel {
namespace tcp {

class Engine;

// Plain ASCII text only, as host and service names are here; anything else
// gives false and an empty out.
bool NarrowHost(const qo::vok::WString& text, std::string& out);

// A host named by an empty text is never resolved: it stays unreachable.
class TcpServiceQuery
    : public qo::vok::RefCountedImplementation<qo::orvelXT::IOrvelXTServiceQuery,
                                                qo::vok::RefCountedThreadSafePolicy> {
 public:
  TcpServiceQuery(std::shared_ptr<Engine> engine, const std::string& host);

  bool getStatus(qo::vok::StatusChain& status) override;
  void addEvent(qo::vok::osdep::Event& event, qo::vok::StatusChain& status) override;
  void removeEvent(qo::vok::osdep::Event& event, qo::vok::StatusChain& status) override;
  void lookup(const qo::vok::WString& serviceName, const qo::vok::WString& serviceClass,
              qo::vok::u16 protocol, qo::vok::u32& address, qo::vok::u16& port,
              qo::vok::StatusChain& status) override;
  void reserved6(qo::vok::StatusChain& status) override;
  void getServices(qo::vok::Vector<ubr::ServiceData>& services, bool flag0, bool flag1,
                   qo::vok::StatusChain& status) override;

  // --- the resolver task's side
  const std::string& host() const { return host_; }
  // Records the outcome and sets every event given, under the query's lock,
  // so that a removed event is never set.
  void resolved(bool ok, uint32_t address);

 private:
  enum class State { Resolving, Resolved, Failed };

  const std::shared_ptr<Engine> engine_;
  const std::string host_;
  std::mutex lock_;
  State state_;
  bool again_ = false;  // a new attempt is queued
  uint32_t address_ = 0;
  std::vector<qo::vok::osdep::Event*> events_;
};

}  // namespace tcp
}  // namespace orvel
}  // namespace platform

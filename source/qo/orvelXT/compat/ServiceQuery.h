// The services of one host, found through whichever networking stack answers
// first: the next-generation core's query when that protocol is on, the
// classic library's otherwise, and the other one as well when the first
// fails. Every operation runs under ClientSocketManager::g_cs.
#pragma once

#include "platform/orvel/OrvelLibrary.h"
#include "platform/orvel/XTCore.h"
#include "qo/orvelXT/compat/IServiceQuery.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"

namespace qo {
namespace orvelXT {
namespace compat {

class ClientSocketManager;
class CoreLease;

class ServiceQuery
    : public vok::RefCountedImplementationEx<IServiceQuery, vok::RefCountedCriticalSectionPolicy> {
 public:
  // Made by the current manager under g_cs; status is the creation's.
  ServiceQuery(const vok::WString& host, vok::StatusChain& status);
  ~ServiceQuery() override;

  bool getStatus(vok::StatusChain& status) override;
  bool getStatus(bool classicAllowed, vok::StatusChain& status) override;
  void lookupPortAndProtocol(const vok::WString& serviceName, const vok::WString& serviceClass,
                             vok::u16& protocol, vok::u32& address, vok::u16& port,
                             vok::StatusChain& status) override;
  void lookupPort(const vok::WString& serviceName, const vok::WString& serviceClass,
                  vok::u16 protocol, vok::u32& address, vok::u16& port,
                  vok::StatusChain& status) override;
  void getServices(vok::Vector<ubr::ServiceData>& services, bool flag0, bool flag1,
                   vok::StatusChain& status) override;

  const vok::WString& host() const { return host_; }
  // Which underlying queries exist now (under g_cs).
  bool hasClassicQuery() const { return classicQuery_ != nullptr; }
  bool hasXTQuery() const { return xtQuery_.get() != nullptr; }

 private:
  bool isReady(bool classicAllowed, vok::StatusChain& status);
  // The part that the manager's protocols call for: the core's when on.
  void createFirstQuery(vok::StatusChain& status);
  void createClassicQuery(vok::StatusChain& status);
  void createXTQuery(vok::StatusChain& status);
  void dropClassicQuery();
  void dropXTQuery();

  // The manager is reached only to forget this query, and only while it is
  // the current one; what the query needs of it is kept here.
  ClientSocketManager* manager_;
  vok::u32 managerSerial_;
  bool classicEnabled_;
  bool xtEnabled_;
  vok::SmartPtr<CoreLease> lease_;  // the core and the wake event; may be null
  vok::WString host_;
  IOrvelServiceQuery* classicQuery_;  // one reference
  vok::SmartPtr<IOrvelXTServiceQuery> xtQuery_;
};

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

// The service lookup for one host, shared by the client sockets to it.
#pragma once

#include "platform/orvel/ServiceInfo.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/StatusChain.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"

namespace qo {
namespace orvelXT {
namespace compat {

class IServiceQuery : public vok::RefCountedInterface<IServiceQuery> {
 public:
  // Whether the host's answer is in.
  virtual bool getStatus(vok::StatusChain& status) = 0;
  virtual bool getStatus(bool classicAllowed, vok::StatusChain& status) = 0;
  // The protocol (the next-generation one first), address and port that
  // serve the service.
  virtual void lookupPortAndProtocol(const vok::WString& serviceName,
                                     const vok::WString& serviceClass, vok::u16& protocol,
                                     vok::u32& address, vok::u16& port,
                                     vok::StatusChain& status) = 0;
  virtual void lookupPort(const vok::WString& serviceName, const vok::WString& serviceClass,
                          vok::u16 protocol, vok::u32& address, vok::u16& port,
                          vok::StatusChain& status) = 0;
  virtual void getServices(vok::Vector<ubr::ServiceData>& services, bool flag0, bool flag1,
                           vok::StatusChain& status) = 0;

 protected:
  ~IServiceQuery() = default;
};

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

// The next-generation networking core as this system calls it. The core is
// a loadable module of the controller ("tembrask.out" in the system
// directory) whose exported qo::orvelXT::XTCore::GetInterface gives, for
// version 2001, an IOrvelXT3. Slots this system does not call are kept for
// the layout. Every call reports through its trailing status.
#pragma once

#include "platform/orvel/OrvelLibrary.h"
#include "platform/orvel/ServiceInfo.h"
#include "qo/security/IAccessToken.h"
#include "qo/vok/BufferWrapper.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StatusChain.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"
#include "qo/vok/osdep/Event.h"

class VarData;

namespace qo {
namespace orvelXT {

const vok::u32 kXTCoreInterfaceVersion = 2001;

// What the core calls back on its own tasks.
class ISocketOwner : public vok::RefCountedInterface<ISocketOwner> {
 public:
  // Data of this system arrives on channel 0xDD.
  virtual void receive(vok::u8 channel, vok::u8 type, const vok::BufferWrapper& data,
                       vok::StatusChain& status) = 0;
  // 5 connected, 6 ended (0x8ABC5003: peer unreachable).
  virtual void status(vok::u32 state, const vok::StatusChain& stateStatus,
                      vok::StatusChain& status) = 0;
  virtual void onAccessTokenChange(const vok::SmartPtr<security::IAccessToken>& token,
                                   vok::StatusChain& status) = 0;

 protected:
  ~ISocketOwner() = default;
};

class IOrvelXTClientSocket : public vok::RefCountedInterface<IOrvelXTClientSocket> {
 public:
  // 0x8ABC5004: not taken now, try again.
  virtual void send(vok::u8 channel, vok::u8 type, const vok::BufferWrapper& data, bool retry,
                    vok::u32 flags, vok::StatusChain& status) = 0;
  virtual void reserved3(vok::StatusChain& status) = 0;
  // id 0 host address, 1 host port, 2 peer address, 3 peer port.
  virtual VarData getProperty(vok::u32 id, vok::StatusChain& status) = 0;
  virtual void reserved5(vok::StatusChain& status) = 0;
  virtual void reserved6(vok::StatusChain& status) = 0;
  virtual void reserved7(vok::StatusChain& status) = 0;
  virtual void flush(vok::u32 flags, vok::StatusChain& status) = 0;
  virtual void close(vok::StatusChain& status) = 0;

 protected:
  ~IOrvelXTClientSocket() = default;
};

class IOrvelXTServiceQuery : public vok::RefCountedInterface<IOrvelXTServiceQuery> {
 public:
  // True once the answer is in.
  virtual bool getStatus(vok::StatusChain& status) = 0;
  // The core may set the event when an answer arrives, until it is removed.
  virtual void addEvent(vok::osdep::Event& event, vok::StatusChain& status) = 0;
  virtual void removeEvent(vok::osdep::Event& event, vok::StatusChain& status) = 0;
  virtual void lookup(const vok::WString& serviceName, const vok::WString& serviceClass,
                      vok::u16 protocol, vok::u32& address, vok::u16& port,
                      vok::StatusChain& status) = 0;
  virtual void reserved6(vok::StatusChain& status) = 0;
  virtual void getServices(vok::Vector<ubr::ServiceData>& services, bool flag0, bool flag1,
                           vok::StatusChain& status) = 0;

 protected:
  ~IOrvelXTServiceQuery() = default;
};

class IOrvelXT3 : public vok::RefCountedInterface<IOrvelXT3> {
 public:
  virtual void reserved2(vok::StatusChain& status) = 0;
  virtual void reserved3(vok::StatusChain& status) = 0;
  virtual void reserved4(vok::StatusChain& status) = 0;
  virtual vok::SmartPtr<IOrvelXTClientSocket> newClientSocket(
      const ServiceInfo& info, bool flag, IOrvelSession* session,
      const vok::SmartPtr<ISocketOwner>& owner, vok::StatusChain& status) = 0;
  virtual void reserved6(vok::StatusChain& status) = 0;
  virtual vok::SmartPtr<IOrvelXTServiceQuery> newServiceQuery(const vok::WString& host,
                                                              vok::StatusChain& status) = 0;

 protected:
  ~IOrvelXT3() = default;
};

}  // namespace orvelXT
}  // namespace qo

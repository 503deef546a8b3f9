// The classic networking library as this system imports it: its COM-like
// objects (QueryInterface, AddRef, Release first) and its exported
// functions. The controller provides the library; on this host the
// functions are a stand-in that tests script (OrvelLibraryControl.h).
#pragma once

#include <cstdint>

#include "platform/orvel/ServiceInfo.h"
#include "qo/security/IAccessToken.h"
#include "qo/vok/AutoBuffer.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"
#include "vexo/vexo_types.h"

// {05F7F2F1-0D4C-11D3-BCD5-0000C0E58BBE}
inline constexpr _GUID IID_IORVELSOCKETRECEIVER = {
    0x05F7F2F1, 0x0D4C, 0x11D3, {0xBC, 0xD5, 0x00, 0x00, 0xC0, 0xE5, 0x8B, 0xBE}};

class IOrvelUnknown {
 public:
  virtual int32_t QueryInterface(const _GUID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IOrvelUnknown() = default;
};

// A user's session of the library; this system passes a null one.
class IOrvelSession : public IOrvelUnknown {
 protected:
  ~IOrvelSession() = default;
};

typedef qo::vok::SmartPtr<IOrvelSession, qo::vok::COMLikeSPCopyPolicy,
                          qo::vok::COMLikeSPReleasePolicy>
    OrvelSessionPtr;

// What the library calls back on its own tasks.
class IOrvelSocketReceiver : public IOrvelUnknown {
 public:
  virtual void Receive(qo::vok::AutoBuffer& data) = 0;
  // status: 0 to 5 in the library's numbering (3 connecting, 4 connection
  // established, 5 connection ended); code: the result that came with it.
  virtual void Status(uint32_t status, uint32_t code, uint32_t third) = 0;
  virtual void OnAccessTokenChange(const qo::security::IAccessToken* token) = 0;

 protected:
  ~IOrvelSocketReceiver() = default;
};

// A connection of the library; slots this system does not call are kept
// for the layout.
class IOrvelClientSocket : public IOrvelUnknown {
 public:
  virtual int32_t Send(const void* data, uint32_t size, uint32_t timeout) = 0;
  virtual int32_t Reserved4() = 0;
  virtual int32_t Reserved5() = 0;
  virtual int32_t Reserved6() = 0;
  // True and value filled when the socket has the property.
  virtual bool GetProperty(const qo::vok::WChar* name, qo::vok::AutoBuffer& value) = 0;
  virtual void Close() = 0;
  virtual int32_t Reserved9() = 0;
  virtual int32_t Flush() = 0;

 protected:
  ~IOrvelClientSocket() = default;
};

class IOrvelClientSocketNoBlock : public IOrvelClientSocket {
 public:
  virtual int32_t SendNoBlock(qo::vok::AutoBuffer& data) = 0;
  virtual int32_t FlushBuffer(int32_t& remaining) = 0;

 protected:
  ~IOrvelClientSocketNoBlock() = default;
};

// The library's lookup of the services of one host (counted like the
// foundation's objects).
class IOrvelServiceQuery : public qo::vok::RefCountedInterface<IOrvelServiceQuery> {
 public:
  // True once the answer is in; code is the current result (negative: failure).
  virtual bool poll(qo::vok::u32& code) = 0;
  virtual qo::vok::Vector<ubr::ServiceData> getServices() = 0;
  // True, with address and port, when the service is offered over protocol.
  virtual bool lookup(const qo::vok::WString& serviceName, const qo::vok::WString& serviceClass,
                      qo::vok::u16 protocol, qo::vok::u32& address, qo::vok::u16& port) = 0;

 protected:
  ~IOrvelServiceQuery() = default;
};

extern "C" {

int32_t OrvelSocketStartup();
int32_t OrvelSocketCleanup();
// *classifieds is filled, or left null.
int32_t CreateOrvelClassifieds(IOrvelUnknown** classifieds);
// On success *socket holds one reference. Texts are NUL-terminated.
int32_t NewOrvelClientSocket(IOrvelSession* session, const qo::vok::WChar* host,
                             const qo::vok::WChar* serviceName, const qo::vok::WChar* serviceClass,
                             IOrvelSocketReceiver* receiver, IOrvelClientSocket** socket);
int32_t NewOrvelClientSocketNoBlock(IOrvelSession* session, const qo::vok::WChar* host,
                                    const qo::vok::WChar* serviceName,
                                    const qo::vok::WChar* serviceClass,
                                    IOrvelSocketReceiver* receiver,
                                    IOrvelClientSocketNoBlock** socket);
// A new query (count 0) or null.
IOrvelServiceQuery* ubr_NewOrvelServiceQuery(const qo::vok::WString& host);

}  // extern "C"

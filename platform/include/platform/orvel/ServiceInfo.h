// The types both networking libraries define and this system passes through
// them: what a client socket connects to (the next-generation core's socket
// creation takes it) and what a service query found.
#pragma once

#include "qo/vok/AutoBuffer.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"

namespace qo {
namespace orvelXT {

// The wanted service of one client socket, copied by value. address and port
// are "not yet known" (all ones) until a lookup fills them; the four extra
// numbers travel unread to the next-generation core's socket creation.
struct ServiceInfo {
  static constexpr vok::u32 kUnknownAddress = 0xFFFFFFFFu;
  static constexpr vok::u16 kUnknownPort = 0xFFFFu;

  ServiceInfo() = default;
  ServiceInfo(const vok::WString& h, const vok::WString& name, const vok::WString& cls)
      : host(h), serviceName(name), serviceClass(cls) {}

  vok::WString host;  // also the key of the host's shared service query
  vok::WString serviceName;
  vok::WString serviceClass;
  vok::u32 address = kUnknownAddress;
  vok::u32 extra0 = 0;
  vok::u32 extra1 = 0;
  vok::u32 extra2 = 0;
  vok::u32 extra3 = 0;
  vok::u16 port = kUnknownPort;
};

}  // namespace orvelXT
}  // namespace qo

namespace ubr {

// One service a query found, as the networking libraries describe it; this
// system only copies it (the buffer by sharing its block).
struct ServiceData {
  qo::vok::WString string0;
  qo::vok::WString string1;
  qo::vok::Vector<qo::vok::u16> numbers0;
  qo::vok::Vector<qo::vok::u16> numbers1;
  qo::vok::WString string2;
  qo::vok::WString string3;
  qo::vok::AutoBuffer blob;
};

}  // namespace ubr

// What the controller knows about itself: the MAC and IPv4 addresses of its
// network adapters (re-read when older than a configurable time), its host
// names, and what its own interface address resolves to. One instance per
// process; GUID generation asks it for the node of every GUID.
#pragma once

#include "qo/vok/AbsTime.h"
#include "qo/vok/Noncopyable.h"
#include "qo/vok/RelTime.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"
#include "qo/vok/osdep/CriticalSection.h"

namespace qo {
namespace vok {
namespace osdep {

class HostLookup;
class SocketInit;

class HostInfo : public Noncopyable {
 public:
  // The fallback when the local address does not resolve.
  struct HostEntry {
    NString name;
    Vector<NString> aliases;  // none
    i32 addressType;          // AF_INET
    i32 addressLength;        // 4
    Vector<u32> addresses;    // network byte order
  };

  // Guards the instance's creation, every query and its destruction.
  static CriticalSection cs_;

  // The instance, made by the first call with that call's argument.
  static HostInfo* instance(bool adaptersEnabled);
  // Deletes the instance, if any: the module's unload, and tests that need a
  // fresh one. No other task may be using it.
  static void releaseInstance();

  explicit HostInfo(bool adaptersEnabled);
  virtual ~HostInfo();

  // The distinct MAC texts of the adapters, in list order, without the
  // all-zero one; the adapters are re-read first when the list is too old.
  Vector<WString>& getMACAddresses(Vector<WString>& result);

  // Re-reads the adapters when more than the cache timeout has passed since
  // the last time. The caller holds cs_.
  void refreshAdapters();

  // Resolves text (an address or name of this host) and notes its usable
  // IPv4 addresses (without a MAC) and canonical names; when it does not
  // resolve, a host entry with fallbackAddress (network byte order) stands in.
  // The constructor's step; the caller holds cs_ or owns the object alone.
  void resolveLocalAddress(const WString& text, u32 fallbackAddress);

  // Views for tests; the caller holds cs_ or owns the object alone.
  const Vector<u32>& ipAddresses() const { return ipAddresses_; }
  const Vector<WString>& macAddresses() const { return macAddresses_; }
  const Vector<WString>& hostNames() const { return hostNames_; }
  const HostEntry* fallbackHost() const { return fallbackHost_; }
  const RelTime& cacheTimeout() const { return cacheTimeout_; }

 private:
  void addHostName(const WString& name);

  Vector<u32> ipAddresses_;  // network byte order, 0xFFFFFFFF when unusable
  Vector<WString> macAddresses_;
  Vector<WString> hostNames_;
  HostLookup* hostLookup_;
  HostEntry* fallbackHost_;
  bool adaptersEnabled_;
  SocketInit* socketInit_;
  AbsTime lastRefresh_;
  RelTime cacheTimeout_;

  static HostInfo* hostInfo_;
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

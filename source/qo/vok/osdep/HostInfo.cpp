/*
 * Keeps a process-wide record of this host's adapter addresses and names. Construction reads the
 * cache timeout, then, with adapters enabled, resolves the local interface address and collects
 * host names. A MAC query takes the shared lock, re-reads the adapters if the cached lists are too
 * old, and filters what it returns. The MAC and IP lists run in parallel, so an index means the
 * same entry in both.
 */
#include "qo/vok/osdep/HostInfo.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>


#include "platform/ifLib.h"
#include "qo/vok/osdep/ConfigurationKeys.h"
#include "qo/vok/osdep/CurrentSystemTime.h"
#include "qo/vok/osdep/HostLookup.h"
#include "qo/vok/osdep/INIFileManager.h"
#include "qo/vok/osdep/RTSymbolLoader.h"
#include "qo/vok/osdep/SocketInit.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char k_ZERO_MAC[] = "00:00:00:00:00:00";
// The controller's local interface.
const unsigned short k_LOCAL_INTERFACE_INDEX = 2;
const u32 k_MAC_BUFFER = 128;
const u32 k_IP_BUFFER = 16;

template <class T>
bool Contains(const Vector<T>& list, const T& value) {
  for (const T& v : list)
    if (v == value) return true;
  return false;
}

// An address that names this host on a network: not 0 or 255.255.255.255,
// and its first octet (byte 0 in network order) neither 127 nor 255.
bool IsUsableLocalAddress(const IPAddress& address) {
  const u32 v = address.toIPv4();
  if (v == 0 || v == 0xFFFFFFFFu) return false;
  // Masking off the top bit lets one test cover both octets: 127 and 255 both give 0x7F, while 192
  // gives 0x40 and passes.
  return (address.bytes()[0] & 0x7F) != 0x7F;
}

// When either interface call fails, the result is an empty text, which the constructor still hands
// to the resolver.
WString LocalInterfaceAddress() {
  char name[QO_IF_NAME_BUFFER] = {};
  char text[QO_IF_ADDR_BUFFER + 1] = {};
  if (ifIndexToIfName(k_LOCAL_INTERFACE_INDEX, name) == OK) {
    name[sizeof name - 1] = 0;
    if (ifAddrGet(name, text) != OK) text[0] = 0;
  }
  text[sizeof text - 1] = 0;
  return WString(text);
}

}  // namespace

CriticalSection HostInfo::cs_;
HostInfo* HostInfo::hostInfo_ = nullptr;

namespace {
// Made after the lock, so gone before it: the instance goes first.
struct InstanceRelease {
  ~InstanceRelease() { HostInfo::releaseInstance(); }
} M_instanceRelease;
}  // namespace

HostInfo* HostInfo::instance(bool adaptersEnabled) {
  CriticalSectionLock lock(cs_);
  // Only the call that creates the instance uses its argument; later calls get the existing object
  // whatever they pass.
  if (hostInfo_ == nullptr) hostInfo_ = new HostInfo(adaptersEnabled);
  return hostInfo_;
}

void HostInfo::releaseInstance() {
  CriticalSectionLock lock(cs_);
  HostInfo* doomed = hostInfo_;
  hostInfo_ = nullptr;
  // The destructor enters cs_ again while this lock is held, so the critical section must let its
  // owner re-enter.
  delete doomed;
}

HostInfo::HostInfo(bool adaptersEnabled)
    : hostLookup_(nullptr),
      fallbackHost_(nullptr),
      adaptersEnabled_(adaptersEnabled),
      socketInit_(nullptr),
      lastRefresh_(AbsTime::min),
      cacheTimeout_(config::kLocalAdapterCacheTimeoutDefault) {
  {
    INIFileManager ini{NString(config::kRuntimeIniPath), NString(config::kSharedSection)};
    u32 seconds = config::kLocalAdapterCacheTimeoutDefault;
    if (ini.getU32(ini.section(), NString(config::kLocalAdapterCacheTimeoutKey), seconds))
      cacheTimeout_ = RelTime(seconds);
  }
  // With adapters disabled the lists stay empty and refreshAdapters returns at once, so a MAC
  // query yields nothing.
  if (!adaptersEnabled_) return;
  socketInit_ = new SocketInit;
  resolveLocalAddress(LocalInterfaceAddress(), inet_addr("127.0.0.1"));
  addHostName(WString(u"localhost"));
  char name[256] = {};
  if (gethostname(name, sizeof name) == 0) {
    // gethostname may leave a truncated name without a terminator.
    name[sizeof name - 1] = 0;
    addHostName(WString(name));
  }
  macAddresses_.reserve(5);
  ipAddresses_.reserve(5);
}

HostInfo::~HostInfo() {
  CriticalSectionLock lock(cs_);
  delete hostLookup_;
  delete fallbackHost_;
  delete socketInit_;
}

void HostInfo::addHostName(const WString& name) {
  if (!Contains(hostNames_, name)) hostNames_.push_back(name);
}

void HostInfo::resolveLocalAddress(const WString& text, u32 fallbackAddress) {
  delete hostLookup_;
  // Cleared before the new lookup, which may throw; otherwise the destructor would delete the old
  // object a second time.
  hostLookup_ = nullptr;
  try {
    // 7 includes the IPv4-only bit (2) and the canonical-name bit (4). The first matters to the
    // loop below: converting an IPv6 entry to an IPAddress throws NotImplemented.
    hostLookup_ = new HostLookup(text, 7);
    for (const IPAddress& address : hostLookup_->addresses()) {
      if (address.family() != IPAddress::k_IPv4 || !IsUsableLocalAddress(address)) continue;
      const u32 v = address.toIPv4();
      if (Contains(ipAddresses_, v)) continue;
      // An all-zero MAC holds the place beside each resolved address, which keeps the two lists
      // paired.
      macAddresses_.push_back(WString(k_ZERO_MAC));
      ipAddresses_.push_back(v);
    }
    for (const WString& name : hostLookup_->canonicalNames()) addHostName(name);
  } catch (const NotResolvedException&) {
    HostEntry* entry = new HostEntry;
    entry->name = NString(text);
    entry->addressType = AF_INET;
    entry->addressLength = 4;
    entry->addresses.push_back(fallbackAddress);
    delete fallbackHost_;
    fallbackHost_ = entry;
  }
}

Vector<WString>& HostInfo::getMACAddresses(Vector<WString>& result) {
  CriticalSectionLock lock(cs_);
  refreshAdapters();
  Vector<WString> macs;
  const WString zero(k_ZERO_MAC);
  for (const WString& mac : macAddresses_)
    if (mac != zero && !Contains(macs, mac)) macs.push_back(mac);
  result.swap(macs);
  return result;
}

void HostInfo::refreshAdapters() {
  if (!adaptersEnabled_) return;
  const AbsTime now = CurrentSystemTime();
  // AbsTime::min marks adapters never read, so the first call skips the age test and reads them.
  if (lastRefresh_ != AbsTime::min) {
    RelTime elapsed(now - lastRefresh_);
    if (elapsed.isNegative()) elapsed.negate();  // a clock set back counts too
    if (elapsed <= cacheTimeout_) return;
  }

  // The new lists are built aside and swapped in at the end, so an exception on the way leaves the
  // old lists and refresh time in place.
  Vector<WString> macs;
  Vector<u32> ips;
  macs.reserve(macAddresses_.size());
  ips.reserve(ipAddresses_.size());
  const RTSymbolLoader& symbols = RTSymbolLoader::instance();
  i32 count = symbols.enetGetNetworkDeviceCount != nullptr ? symbols.enetGetNetworkDeviceCount() : 0;
  if (count < 0) count = 0;
  for (i32 index = 0; index < count; ++index) {
    char mac[k_MAC_BUFFER] = {};
    u32 macSize = k_MAC_BUFFER;
    // An adapter whose MAC cannot be read is left out altogether, while one without a usable IP
    // address stays, with 0xFFFFFFFF as its address.
    if (symbols.enetGetMACAddressByIndex == nullptr ||
        symbols.enetGetMACAddressByIndex(index, mac, &macSize) < 0)
      continue;
    mac[k_MAC_BUFFER - 1] = 0;

    u32 address = 0xFFFFFFFFu;
    char ip[k_IP_BUFFER] = {};
    u32 ipSize = k_IP_BUFFER;
    u32 options = 0;
    if (symbols.enetGetIPAddressByIndex != nullptr &&
        symbols.enetGetIPAddressByIndex(index, nullptr, ip, &ipSize, nullptr, &options,
                                        nullptr) >= 0) {
      ip[k_IP_BUFFER - 1] = 0;
      // inet_addr gives 0xFFFFFFFF for text it cannot parse; 0 is mapped to the same marker.
      address = inet_addr(ip);
      if (address == 0) address = 0xFFFFFFFFu;
    }
    macs.push_back(WString(mac));
    ips.push_back(address);
  }
  // The loopback pair closes the list even when no adapter is found. Its zero MAC is filtered out
  // by getMACAddresses.
  macs.push_back(WString(k_ZERO_MAC));
  ips.push_back(inet_addr("127.0.0.1"));

  lastRefresh_ = now;
  macAddresses_.swap(macs);
  ipAddresses_.swap(ips);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

// Doubles of the controller's network-adapter functions, registered in the
// platform's symbol table for the run-time symbol loader to find. A fixture
// installs a list of adapters; the doubles answer from it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "qo/vok/osdep/HostInfo.h"
#include "qo/vok/osdep/RTSymbolLoader.h"

namespace qo {
namespace vok {
namespace osdep {
namespace doubles {

struct Adapter {
  const char* mac;  // null: the MAC query fails
  const char* ip;   // null: the IP query fails
  // The MAC query fills the whole buffer with this character, no terminator.
  char fillWholeBuffer = 0;
};

struct AdapterTable {
  std::vector<Adapter> adapters;
  int deviceCount = -1;  // -1: the number of adapters
  int countCalls = 0;
};
inline AdapterTable& adapterTable() {
  static AdapterTable t;
  return t;
}

inline i32 EnetGetNetworkDeviceCount() {
  AdapterTable& t = adapterTable();
  ++t.countCalls;
  return t.deviceCount == -1 ? static_cast<i32>(t.adapters.size()) : t.deviceCount;
}

inline i32 EnetGetMACAddressByIndex(i32 index, char* text, u32* size) {
  const AdapterTable& t = adapterTable();
  if (index < 0 || static_cast<size_t>(index) >= t.adapters.size()) return -1;
  const Adapter& a = t.adapters[index];
  if (a.fillWholeBuffer != 0) {
    std::memset(text, a.fillWholeBuffer, *size);
    return 0;
  }
  if (a.mac == nullptr || std::strlen(a.mac) + 1 > *size) return -1;
  std::memcpy(text, a.mac, std::strlen(a.mac) + 1);
  return 0;
}

inline i32 EnetGetIPAddressByIndex(i32 index, void* reserved1, char* text, u32* size,
                                   void* reserved2, u32* options, void* reserved3) {
  const AdapterTable& t = adapterTable();
  if (index < 0 || static_cast<size_t>(index) >= t.adapters.size()) return -1;
  if (reserved1 != nullptr || reserved2 != nullptr || reserved3 != nullptr) return -1;
  if (options == nullptr || *options != 0) return -1;
  const Adapter& a = t.adapters[index];
  if (a.ip == nullptr || std::strlen(a.ip) + 1 > *size) return -1;
  std::memcpy(text, a.ip, std::strlen(a.ip) + 1);
  return 0;
}

// Registers the doubles (all three, or only the count) and starts from a
// fresh host-information instance; the destructor takes everything away.
class AdapterDoubles {
 public:
  explicit AdapterDoubles(std::vector<Adapter> adapters, bool countOnly = false) {
    adapterTable() = AdapterTable();
    adapterTable().adapters = std::move(adapters);
    platform::registerSymbol("enetGetNetworkDeviceCount",
                             reinterpret_cast<void*>(&EnetGetNetworkDeviceCount));
    if (!countOnly) {
      platform::registerSymbol("enetGetMACAddressByIndex",
                               reinterpret_cast<void*>(&EnetGetMACAddressByIndex));
      platform::registerSymbol("enetGetIPAddressByIndex",
                               reinterpret_cast<void*>(&EnetGetIPAddressByIndex));
    }
    RTSymbolLoader::instance().reload();
    HostInfo::releaseInstance();
  }
  ~AdapterDoubles() {
    platform::unregisterSymbol("enetGetNetworkDeviceCount");
    platform::unregisterSymbol("enetGetMACAddressByIndex");
    platform::unregisterSymbol("enetGetIPAddressByIndex");
    RTSymbolLoader::instance().reload();
    HostInfo::releaseInstance();
    adapterTable() = AdapterTable();
  }
  AdapterDoubles(const AdapterDoubles&) = delete;
  AdapterDoubles& operator=(const AdapterDoubles&) = delete;
};

inline std::vector<std::string> Narrow(const Vector<WString>& list) {
  std::vector<std::string> out;
  for (const WString& s : list) out.push_back(NString(s).c_str());
  return out;
}

}  // namespace doubles
}  // namespace osdep
}  // namespace vok
}  // namespace qo

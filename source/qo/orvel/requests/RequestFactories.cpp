#include "qo/orvel/requests/RequestFactories.h"

#include <cstring>
#include <map>

namespace qo {
namespace orvel {
namespace requests {

namespace {

struct GuidLess {
  bool operator()(const _GUID& a, const _GUID& b) const {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    return std::memcmp(a.Data4, b.Data4, 8) < 0;
  }
};

// Each entry holds one reference, released when the module unloads.
std::map<_GUID, vok::SmartPtr<IRequestFactory>, GuidLess> factories;

}  // namespace

vok::u32 RequestFactoryCount() { return static_cast<vok::u32>(factories.size()); }

}  // namespace requests
}  // namespace orvel
}  // namespace qo

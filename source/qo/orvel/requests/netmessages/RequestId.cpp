#include "qo/orvel/requests/netmessages/RequestId.h"

#include <atomic>

#include "qo/orvel/requests/netmessages/RequestIdState.h"
#include "qo/vok/Guid.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

vok::u64 RequestIdFromGuid(const _GUID& guid) {
  vok::u8 b[16];
  vok::StoreGuidBE(b, guid);
  vok::u32 high = guid.Data1;
  const vok::u32 low = (static_cast<vok::u32>(guid.Data2) << 16) | guid.Data3;
  // Bit k of b4..b15 is bit (k mod 8) of byte 4 + k / 8.
  for (vok::u32 k = 0; k < 96; k += 3) {
    const vok::u32 bit = (b[4 + k / 8] >> (k % 8)) & 1u;
    high ^= bit << (k / 3);
  }
  return (static_cast<vok::u64>(high) << 32) | low;
}

std::atomic<vok::u64 (*)()> g_idSource(nullptr);

vok::u64 NewRequestId() {
  vok::u64 (*source)() = g_idSource.load();
  return source != nullptr ? source() : RequestIdFromGuid(vok::Guid());
}

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo

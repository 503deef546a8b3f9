// A stand-in generator until the time-based one is built: random version-4
// values. Remove this file when MakeGUID gets its real definition.
#include <mutex>
#include <random>

#include "qo/vok/osdep/MakeGUID.h"

namespace qo {
namespace vok {
namespace osdep {

_GUID MakeGUID() {
  static std::mutex lock;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard<std::mutex> hold(lock);
  const uint64_t a = engine();
  const uint64_t b = engine();
  _GUID g;
  g.Data1 = static_cast<uint32_t>(a >> 32);
  g.Data2 = static_cast<uint16_t>(a >> 16);
  g.Data3 = static_cast<uint16_t>((a & 0x0FFFu) | 0x4000u);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b >> (56 - 8 * i));
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3Fu) | 0x80u);
  return g;
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

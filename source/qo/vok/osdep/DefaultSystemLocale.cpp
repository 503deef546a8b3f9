#include "qo/vok/osdep/DefaultSystemLocale.h"

#include <exception>

namespace qo {
namespace vok {
namespace osdep {

namespace {

std::locale MakeDefaultLocale() {
  try {
    return std::locale("");
  } catch (const std::exception&) {
    // An environment naming a locale that is not installed.
    return std::locale::classic();
  }
}

// Made at load, so that the first parse does not pay for it.
struct CreateAtLoad {
  CreateAtLoad() { GetDefaultSystemLocale(); }
} const g_createAtLoad;

}  // namespace

const std::locale& GetDefaultSystemLocale() {
  static const std::locale k_DEFAULT_SYSTEM_LOCALE(MakeDefaultLocale());
  return k_DEFAULT_SYSTEM_LOCALE;
}

void CopyDefaultSystemLocale(std::locale& out) { out = GetDefaultSystemLocale(); }

}  // namespace osdep
}  // namespace vok
}  // namespace qo

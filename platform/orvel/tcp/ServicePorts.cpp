#include "platform/orvel/tcp/ServicePorts.h"

#include "qo/vok/osdep/INIFileManager.h"

namespace platform {
namespace orvel {
namespace tcp {

namespace {

bool PortEntry(qo::vok::osdep::INIFileManager& ini, const qo::vok::NString& section,
               const std::string& key, uint16_t& port) {
  if (key.empty()) return false;
  qo::vok::u32 value = 0;
  if (!ini.getU32(section, qo::vok::NString(key.c_str()), value)) return false;
  if (value == 0 || value > 0xFFFFu) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

uint16_t ServicePort(const std::string& serviceName, const std::string& host) {
  uint16_t port = kDefaultServicePort;
  try {
    const qo::vok::NString section(serviceName.c_str());
    qo::vok::osdep::INIFileManager ini(qo::vok::NString(kServicesIniPath), section);
    if (!PortEntry(ini, section, host, port)) PortEntry(ini, section, "Port", port);
  } catch (...) {
    // A file that cannot be read (out of memory included) has no entry.
  }
  return port;
}

}  // namespace tcp
}  // namespace orvel
}  // namespace platform

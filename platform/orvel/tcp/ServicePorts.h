// Where the TCP core finds a service's port: the INI file
// "/c/qo-rt/config/OrvelXTServices.ini", section named after the service,
// key spelled as the caller names the host (that host only) or "Port" (every
// host). Read afresh on each lookup, so a target restarted on another port is
// found again.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
namespace orvel {
namespace tcp {

const char* const kServicesIniPath = "/c/qo-rt/config/OrvelXTServices.ini";
// With no file or no entry.
const uint16_t kDefaultServicePort = 38470;

// A number outside 1..65535 counts as no entry.
uint16_t ServicePort(const std::string& serviceName, const std::string& host);

}  // namespace tcp
}  // namespace orvel
}  // namespace platform

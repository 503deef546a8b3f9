// Interface queries over the host's interface list.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "platform/ifLib.h"

// Answers two interface queries from the host's own list, returning ERROR with errno set on
// failure and writing the caller's buffer only on success. The asserts tie the header's buffer
// sizes to the host's limits, since neither function is told how large the buffer is.
static_assert(QO_IF_NAME_BUFFER >= IF_NAMESIZE, "interface names fit the buffer");
static_assert(QO_IF_ADDR_BUFFER >= INET_ADDRSTRLEN, "dotted addresses fit the buffer");

extern "C" {

STATUS ifIndexToIfName(unsigned short ifIndex, char* ifName) {
  if (ifName == nullptr || ifIndex == 0) {
    errno = EINVAL;
    return ERROR;
  }
  char name[IF_NAMESIZE] = {};
  if (if_indextoname(ifIndex, name) == nullptr) return ERROR;
  // Copies all IF_NAMESIZE bytes, zero padding included, so the buffer must hold that many even
  // for a short name such as "lo".
  std::memcpy(ifName, name, sizeof name);
  return OK;
}

STATUS ifAddrGet(const char* interfaceName, char* interfaceAddress) {
  if (interfaceName == nullptr || interfaceAddress == nullptr) {
    errno = EINVAL;
    return ERROR;
  }
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return ERROR;
  STATUS result = ERROR;
  // Set ahead of the search, so finding no IPv4 address under that name reports ENXIO.
  errno = ENXIO;
  for (struct ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
    if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
    if (p->ifa_name == nullptr || std::strcmp(p->ifa_name, interfaceName) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(p->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) break;
    std::memcpy(interfaceAddress, text, std::strlen(text) + 1);
    result = OK;
    break;
  }
  freeifaddrs(list);
  return result;
}

}  // extern "C"

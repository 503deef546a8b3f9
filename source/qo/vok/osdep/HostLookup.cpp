/*
 * Resolves a name or address text once, in the constructor, and owns the resulting list until
 * destruction. The iterators point into that list, so they must not outlive the object.
 */
#include "qo/vok/osdep/HostLookup.h"

#include <sys/socket.h>

#include <cstring>

namespace qo {
namespace vok {
namespace osdep {

namespace {
const char* const kFile = "qo/vok/osdep/HostLookup";
const u32 kLineNotResolved = 257;
}  // namespace

NotResolvedException::~NotResolvedException() = default;
const char* NotResolvedException::what() const noexcept {
  return "Not able to resolve the network name or address";
}

HostLookup::HostLookup(const WString& host, u32 flags) : flags_(flags), list_(nullptr) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = (flags & k_IPv4Only) != 0 ? AF_INET : AF_UNSPEC;
  // Without a socket type getaddrinfo may return the same address once per type, and the iterators
  // would repeat it.
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  if ((flags & k_CanonicalNames) != 0) hints.ai_flags |= AI_CANONNAME;
  const NString name(host);
  if (getaddrinfo(name.c_str(), nullptr, &hints, &list_) != 0) {
    list_ = nullptr;
    exception::Throw<NotResolvedException>(kFile, kLineNotResolved);
  }
}

HostLookup::~HostLookup() {
  if (list_ != nullptr) freeaddrinfo(list_);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

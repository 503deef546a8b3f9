// An IPv4 or IPv6 address as a value: the peer and host addresses of the
// socket layer and the addresses a host lookup yields.
#pragma once

#include <sys/socket.h>

#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

class IPAddress {
 public:
  enum Family : u8 { k_None = 0, k_IPv4 = 1, k_IPv6 = 2 };

  // Empty: all zero, no family.
  IPAddress();
  // An AF_INET socket address gives its IPv4 address, AF_UNSPEC the empty
  // address; IPv6 socket addresses are not supported (NotImplemented), any
  // other family, a null address or one too short is InvalidArgument.
  IPAddress(const sockaddr* address, u32 length);

  Family family() const { return static_cast<Family>(family_); }
  // The address bytes in network order; addressSize(family()) of them count.
  const u8* bytes() const { return address_; }

  // The IPv4 address as it sits in an in_addr (network byte order); an
  // address of another family is InvalidOperation.
  u32 toIPv4() const;

  static u32 addressSize(Family family);

  bool operator==(const IPAddress& other) const;
  bool operator!=(const IPAddress& other) const { return !(*this == other); }

 private:
  u8 address_[16];
  u32 reserved_;
  u8 family_;
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

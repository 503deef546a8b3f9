// An IPv4 or IPv6 address as a value: the peer and host addresses of the
// socket layer and the addresses a host lookup yields.
#pragma once

#include <sys/socket.h>

#include "qo/vok/BufferWrapper.h"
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
  // addressSize(family) bytes in network order; another family or count is
  // InvalidArgument.
  IPAddress(const BufferWrapper& bytes, const Family& family);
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
  [[maybe_unused]] u32 reserved_;  // always 0
  u8 family_;
};

// Dotted IPv4 text to an address with the first octet in the top byte (host
// order). False unless there are exactly four pieces or when a piece has a
// minus sign; a piece that is not a decimal number from 0 to 255 throws
// UnableToConvert.
bool ParseIPv4(const NString& text, u32& address);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

#include "qo/vok/osdep/IPAddress.h"

#include <netinet/in.h>

#include <cstring>

#include "qo/vok/Exception.h"
#include "qo/vok/Tokenizer.h"
#include "qo/vok/Vector.h"
#include "qo/vok/osdep/StringToInteger.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {
const char* const kFile = "qo/vok/osdep/IPAddress";
const u32 kLineUnknownFamily = 198;
const u32 kLineWrongSize = 202;
const u32 kLineBadAddress = 246;  // none, too short, or of a family not known
const u32 kLineShortIPv4 = 217;
const u32 kLineIPv6 = 236;
const u32 kLineNotIPv4 = 519;
}  // namespace

// The other constructors delegate here first, so bytes they do not fill stay zero.
IPAddress::IPAddress() : reserved_(0), family_(k_None) { std::memset(address_, 0, sizeof address_); }

IPAddress::IPAddress(const BufferWrapper& bytes, const Family& family) : IPAddress() {
  // Must come before the size test: addressSize gives 0 for other families, and an empty buffer
  // would pass.
  if (family != k_IPv4 && family != k_IPv6)
    exception::Throw<exception::InvalidArgument>(kFile, kLineUnknownFamily);
  if (bytes.size != addressSize(family))
    exception::Throw<exception::InvalidArgument>(kFile, kLineWrongSize);
  std::memcpy(address_, bytes.data, bytes.size);
  family_ = family;
}

IPAddress::IPAddress(const sockaddr* address, u32 length) : IPAddress() {
  // The family field may be read only once the length is known to cover it.
  if (address == nullptr || length < sizeof(sa_family_t))
    exception::Throw<exception::InvalidArgument>(kFile, kLineBadAddress);
  switch (address->sa_family) {
    case AF_INET: {
      if (length < sizeof(sockaddr_in))
        exception::Throw<exception::InvalidArgument>(kFile, kLineShortIPv4);
      const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(address);
      std::memcpy(address_, &in->sin_addr, 4);
      family_ = k_IPv4;
      break;
    }
    case AF_UNSPEC:
      break;
    case AF_INET6:
      exception::Throw<exception::NotImplemented>(kFile, kLineIPv6);
    default:
      exception::Throw<exception::InvalidArgument>(kFile, kLineBadAddress);
  }
}

u32 IPAddress::toIPv4() const {
  if (family_ != k_IPv4) exception::Throw<exception::InvalidOperation>(kFile, kLineNotIPv4);
  // Same bytes as an in_addr: the value inet_addr gives for the text.
  u32 value = 0;
  std::memcpy(&value, address_, 4);
  return value;
}

u32 IPAddress::addressSize(Family family) {
  switch (family) {
    case k_IPv4:
      return 4;
    case k_IPv6:
      return 16;
    default:
      return 0;
  }
}

bool IPAddress::operator==(const IPAddress& other) const {
  // Two addresses without a family are equal, since zero bytes are compared.
  return family_ == other.family_ &&
         std::memcmp(address_, other.address_, addressSize(family())) == 0;
}

bool ParseIPv4(const NString& text, u32& address) {
  struct Piece {
    u32 offset;
    u32 length;
  };
  Vector<Piece> pieces;
  Tokenizer<NString> tokenizer(text, NString("."), true);
  while (tokenizer.hasMoreTokens()) {
    const u32 start = tokenizer.tokenStart();
    tokenizer.nextToken();
    pieces.push_back(Piece{start, tokenizer.tokenStart() - 1 - start});
  }
  // Tested before any conversion, so text with the wrong number of pieces returns false even if a
  // piece is not numeric.
  if (pieces.size() != 4) return false;
  u32 value = 0;
  for (const Piece& piece : pieces) {
    // The parser would give the negation modulo 256: "-1" is no octet 255.
    if (piece.length > 0 && text[piece.offset] == '-') return false;
    const u8 octet = StringToInteger<u8, char>(text.c_str() + piece.offset, piece.length, 10, true);
    value = (value << 8) + octet;
  }
  // Written only on success; a false return or an exception leaves the caller's value alone.
  address = value;
  return true;
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

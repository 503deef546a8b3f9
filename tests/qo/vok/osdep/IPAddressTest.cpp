/*
 * Checks how IPAddress takes over addresses from socket structures and raw bytes, and how
 * ParseIPv4 reads dotted text. IPAddress keeps the bytes in network order and toIPv4() returns
 * them as an in_addr value, whereas ParseIPv4 delivers a number with the first octet on top.
 * Refusals are checked by exception type and by the source position the exception carries, which
 * tells apart checks that throw the same type.
 */
#include "qo/vok/osdep/IPAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

const char* const kFile = "qo/vok/osdep/IPAddress";

sockaddr_in InetAddress(const char* text) {
  sockaddr_in in;
  std::memset(&in, 0, sizeof in);
  in.sin_family = AF_INET;
  // A port other than zero, which must not end up in the address bytes.
  in.sin_port = htons(4711);
  in.sin_addr.s_addr = inet_addr(text);
  return in;
}

TEST(IPAddressTest, EmptyByDefault) {
  IPAddress a;
  EXPECT_EQ(a.family(), IPAddress::k_None);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.bytes()[i], 0) << i;
  // An empty address throws instead of returning 0, because 0 would be the valid address 0.0.0.0.
  EXPECT_THROW_AT(exception::InvalidOperation, a.toIPv4(), kFile, 519);
}

TEST(IPAddressTest, FromIPv4SocketAddressKeepsNetworkOrder) {
  const sockaddr_in in = InetAddress("10.1.2.200");
  IPAddress a(reinterpret_cast<const sockaddr*>(&in), sizeof in);
  EXPECT_EQ(a.family(), IPAddress::k_IPv4);
  const u8 expected[4] = {10, 1, 2, 200};
  EXPECT_EQ(std::memcmp(a.bytes(), expected, 4), 0);
  // The in_addr value, whatever the host's byte order.
  EXPECT_EQ(a.toIPv4(), inet_addr("10.1.2.200"));
  EXPECT_EQ(a, IPAddress(reinterpret_cast<const sockaddr*>(&in), sizeof in));
  const sockaddr_in other = InetAddress("10.1.2.201");
  EXPECT_NE(a, IPAddress(reinterpret_cast<const sockaddr*>(&other), sizeof other));
  EXPECT_NE(a, IPAddress());
}

TEST(IPAddressTest, SocketAddressFamilies) {
  sockaddr_in in = InetAddress("1.2.3.4");
  const sockaddr* sa = reinterpret_cast<const sockaddr*>(&in);
  // One byte short still leaves the family readable, so the IPv4 size check refuses it. A null
  // pointer or a length of 1 gives no family to read and ends at the same place as an unknown
  // family.
  EXPECT_THROW_AT(exception::InvalidArgument, IPAddress(sa, sizeof in - 1), kFile, 217);
  EXPECT_THROW_AT(exception::InvalidArgument, IPAddress(nullptr, sizeof in), kFile, 246);
  EXPECT_THROW_AT(exception::InvalidArgument, IPAddress(sa, 1), kFile, 246);

  // Large enough and aligned for each family used here, so the outcome depends on ss_family and
  // not on the length.
  sockaddr_storage storage;
  std::memset(&storage, 0, sizeof storage);
  storage.ss_family = AF_UNSPEC;
  IPAddress unspecified(reinterpret_cast<const sockaddr*>(&storage), sizeof storage);
  EXPECT_EQ(unspecified.family(), IPAddress::k_None);

  storage.ss_family = AF_INET6;
  // Only the socket form of IPv6 is refused; the constructor from bytes accepts 16 bytes of IPv6,
  // as the next test shows.
  EXPECT_THROW_AT(exception::NotImplemented,
                  IPAddress(reinterpret_cast<const sockaddr*>(&storage), sizeof storage), kFile,
                  236);
  storage.ss_family = AF_UNIX;
  EXPECT_THROW_AT(exception::InvalidArgument,
                  IPAddress(reinterpret_cast<const sockaddr*>(&storage), sizeof storage), kFile,
                  246);
}

TEST(IPAddressTest, FromBytesOfAFamily) {
  const u8 v4[4] = {192, 168, 1, 127};
  IPAddress a(BufferWrapper(v4, 4), IPAddress::k_IPv4);
  EXPECT_EQ(a.family(), IPAddress::k_IPv4);
  EXPECT_EQ(a.toIPv4(), inet_addr("192.168.1.127"));

  u8 v6[16];
  // The values 0xF0 to 0xFF are all different, so a shifted or shortened copy would show.
  for (int i = 0; i < 16; ++i) v6[i] = static_cast<u8>(0xF0 + i);
  IPAddress b(BufferWrapper(v6, 16), IPAddress::k_IPv6);
  EXPECT_EQ(b.family(), IPAddress::k_IPv6);
  EXPECT_EQ(std::memcmp(b.bytes(), v6, 16), 0);
  EXPECT_THROW_AT(exception::InvalidOperation, b.toIPv4(), kFile, 519);

  struct Refused {
    u32 size;
    u8 family;
    u32 line;
  };
  // The family is checked before the size: k_None has size 0, so 4 bytes do not match it either,
  // yet the refusal comes from the family check at 198.
  const Refused refused[] = {
      {16, IPAddress::k_IPv4, 202}, {3, IPAddress::k_IPv4, 202}, {4, IPAddress::k_IPv6, 202},
      {4, IPAddress::k_None, 198},  {4, 3, 198},
  };
  for (const Refused& r : refused) {
    // The cast allows 3, which is not a named family, to reach the constructor.
    const IPAddress::Family family = static_cast<IPAddress::Family>(r.family);
    EXPECT_THROW_AT(exception::InvalidArgument, IPAddress(BufferWrapper(v6, r.size), family),
                    kFile, r.line)
        << r.size << " bytes, family " << int(r.family);
  }
}

TEST(IPAddressTest, ParseIPv4Texts) {
  struct Case {
    const char* text;
    bool ok;
    u32 address;
  } const cases[] = {
      {"10.1.2.3", true, 0x0A010203u},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFFu},
      {"127.0.0.1", true, 0x7F000001u},
      {"+1.2.3.4", true, 0x01020304u},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"", false, 0},
      {"1234", false, 0},
      {"1.2.3.-1", false, 0},
  };
  for (const Case& c : cases) {
    // Marks the variable as untouched; a text that is refused must leave it as it is.
    u32 address = 0xDEADBEEFu;
    EXPECT_EQ(ParseIPv4(NString(c.text), address), c.ok) << c.text;
    EXPECT_EQ(address, c.ok ? c.address : 0xDEADBEEFu) << c.text;
  }
}

// These texts have four pieces, and the exception comes from the integer conversion of a single
// piece. A caller of ParseIPv4 therefore has to expect an exception as well as false.
TEST(IPAddressTest, ParseIPv4BadOctetsThrow) {
  struct Case {
    const char* text;
    u32 line;
  } const cases[] = {
      {"1.2.3.256", 113},  // beyond a byte
      {"1..3.4", 127},     // empty piece
      {"1.2.3.", 127},
      {"1.2.3.4a", 120},
      {"1.2. 3.4", 120},
  };
  for (const Case& c : cases) {
    u32 address = 0;
    EXPECT_THROW_AT(exception::UnableToConvert, ParseIPv4(NString(c.text), address),
                    "qo/vok/osdep/StringToInteger", c.line)
        << c.text;
  }
}

TEST(IPAddressTest, AddressSizes) {
  EXPECT_EQ(IPAddress::addressSize(IPAddress::k_None), 0u);
  EXPECT_EQ(IPAddress::addressSize(IPAddress::k_IPv4), 4u);
  EXPECT_EQ(IPAddress::addressSize(IPAddress::k_IPv6), 16u);
  // An unknown family has size 0 and does not throw.
  EXPECT_EQ(IPAddress::addressSize(static_cast<IPAddress::Family>(3)), 0u);
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

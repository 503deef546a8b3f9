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
  in.sin_port = htons(4711);
  in.sin_addr.s_addr = inet_addr(text);
  return in;
}

TEST(IPAddressTest, EmptyByDefault) {
  IPAddress a;
  EXPECT_EQ(a.family(), IPAddress::k_None);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.bytes()[i], 0) << i;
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
  EXPECT_THROW_AT(exception::InvalidArgument, IPAddress(sa, sizeof in - 1), kFile, 217);
  EXPECT_THROW_AT(exception::InvalidArgument, IPAddress(nullptr, sizeof in), kFile, 246);
  EXPECT_THROW_AT(exception::InvalidArgument, IPAddress(sa, 1), kFile, 246);

  sockaddr_storage storage;
  std::memset(&storage, 0, sizeof storage);
  storage.ss_family = AF_UNSPEC;
  IPAddress unspecified(reinterpret_cast<const sockaddr*>(&storage), sizeof storage);
  EXPECT_EQ(unspecified.family(), IPAddress::k_None);

  storage.ss_family = AF_INET6;
  EXPECT_THROW_AT(exception::NotImplemented,
                  IPAddress(reinterpret_cast<const sockaddr*>(&storage), sizeof storage), kFile,
                  236);
  storage.ss_family = AF_UNIX;
  EXPECT_THROW_AT(exception::InvalidArgument,
                  IPAddress(reinterpret_cast<const sockaddr*>(&storage), sizeof storage), kFile,
                  246);
}

TEST(IPAddressTest, AddressSizes) {
  EXPECT_EQ(IPAddress::addressSize(IPAddress::k_None), 0u);
  EXPECT_EQ(IPAddress::addressSize(IPAddress::k_IPv4), 4u);
  EXPECT_EQ(IPAddress::addressSize(IPAddress::k_IPv6), 16u);
  EXPECT_EQ(IPAddress::addressSize(static_cast<IPAddress::Family>(3)), 0u);
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

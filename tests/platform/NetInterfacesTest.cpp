/*
 * Checks the interface lookups by index and by name against the host's own loopback interface, and
 * their failures.
 */
#include "platform/ifLib.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <cstring>

namespace {

TEST(NetInterfacesTest, LoopbackByIndexAndItsAddress) {
  // The index is asked of the host, not assumed; if_nametoindex returns 0 when there is no such
  // interface.
  const unsigned index = if_nametoindex("lo");
  ASSERT_NE(index, 0u) << "the host has no loopback interface";
  char name[QO_IF_NAME_BUFFER];
  ASSERT_EQ(ifIndexToIfName(static_cast<unsigned short>(index), name), OK);
  EXPECT_STREQ(name, "lo");

  char address[QO_IF_ADDR_BUFFER];
  ASSERT_EQ(ifAddrGet(name, address), OK);
  EXPECT_STREQ(address, "127.0.0.1");
}

TEST(NetInterfacesTest, UnknownInterfacesAndNullBuffersFail) {
  // Filled beforehand to show that a failing call leaves the caller's buffer untouched.
  char name[QO_IF_NAME_BUFFER] = "keep";
  EXPECT_EQ(ifIndexToIfName(0, name), ERROR);
  EXPECT_EQ(ifIndexToIfName(65535, name), ERROR);
  EXPECT_EQ(ifIndexToIfName(1, nullptr), ERROR);
  EXPECT_STREQ(name, "keep");

  char address[QO_IF_ADDR_BUFFER] = "keep";
  EXPECT_EQ(ifAddrGet("no-such-if0", address), ERROR);
  EXPECT_EQ(ifAddrGet(nullptr, address), ERROR);
  EXPECT_EQ(ifAddrGet("lo", nullptr), ERROR);
  EXPECT_STREQ(address, "keep");
}

}  // namespace

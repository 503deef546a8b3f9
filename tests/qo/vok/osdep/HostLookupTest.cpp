#include "qo/vok/osdep/HostLookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

// Only texts that resolve or fail without asking a name server: numeric
// addresses, the hosts file's "localhost", the empty name.

TEST(HostLookupTest, NumericAddressGivesItselfAndItsCanonicalName) {
  HostLookup lookup(WString(u"10.1.2.127"), 7);
  std::vector<u32> addresses;
  for (const IPAddress& a : lookup.addresses()) addresses.push_back(a.toIPv4());
  ASSERT_EQ(addresses.size(), 1u);  // one datagram entry
  EXPECT_EQ(addresses[0], inet_addr("10.1.2.127"));
  std::vector<WString> names;
  for (const WString& n : lookup.canonicalNames()) names.push_back(n);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0] == WString(u"10.1.2.127"));
}

TEST(HostLookupTest, LocalhostWithoutCanonicalNames) {
  HostLookup lookup(WString(u"localhost"), HostLookup::k_IPv4Only);
  bool loopback = false;
  for (const IPAddress& a : lookup.addresses()) {
    EXPECT_EQ(a.family(), IPAddress::k_IPv4);
    loopback = loopback || a.bytes()[0] == 127;
  }
  EXPECT_TRUE(loopback);
  EXPECT_TRUE(lookup.canonicalNames().begin() == lookup.canonicalNames().end());
}

TEST(HostLookupTest, UnresolvableTextsThrow) {
  // The empty name, and an IPv6 text when only IPv4 is asked for.
  const char16_t* const texts[] = {u"", u"::1"};
  for (const char16_t* text : texts) {
    EXPECT_THROW_AT(NotResolvedException, HostLookup(WString(text), 7),
                    "qo/vok/osdep/HostLookup", 257);
  }
  try {
    HostLookup lookup(WString(u""), 0);
    FAIL() << "resolved the empty name";
  } catch (const NotResolvedException& e) {
    EXPECT_STREQ(e.what(), "Not able to resolve the network name or address");
    EXPECT_EQ(e.getErrorCode(), 0xFFFFFFFFu);
  }
}

TEST(HostLookupTest, IPv6EntriesAreNotConverted) {
  HostLookup lookup(WString(u"::1"), 0);
  auto range = lookup.addresses();
  ASSERT_TRUE(range.begin() != range.end());
  EXPECT_THROW_AT(exception::NotImplemented, *range.begin(), "qo/vok/osdep/IPAddress", 236);
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Checks which MAC addresses, IP addresses and host names HostInfo gathers and how long it keeps
 * them. AdapterDoubles puts a table of adapters behind the controller functions for one scope, and
 * some tests change that table between two reads to tell a cached list from a fresh one. Tests of
 * caching and listing go through the shared HostInfo::instance, which TearDown releases; tests of
 * the constructor argument, the configured timeout or address resolution build their own HostInfo.
 * Where a test needs an ini file or adapters, it sets them up before it makes the HostInfo.
 */
#include "qo/vok/osdep/HostInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "testing/TempDirectory.h"
#include "platform/hooks.h"
#include "platform/vxworks.h"
#include "qo/vok/osdep/AdapterDoubles.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using doubles::Adapter;
using doubles::AdapterDoubles;
using doubles::Narrow;
using Texts = std::vector<std::string>;

std::vector<u32> Addresses(const Texts& texts) {
  std::vector<u32> out;
  for (const std::string& t : texts) out.push_back(inet_addr(t.c_str()));
  return out;
}

std::vector<u32> Addresses(const Vector<u32>& list) { return std::vector<u32>(list.begin(), list.end()); }

// Each test reads "/qo-rt.ini" from its own controller root (none there
// unless the test writes one).
class HostInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.ok());
    platform::setControllerRoot(root.path());
  }
  void TearDown() override {
    // Drops the shared instance so that the next test's instance() call builds a new one.
    // Otherwise the timeout and the cached adapters of this test would carry over.
    HostInfo::releaseInstance();
    platform::setControllerRoot("");
  }
  void writeRuntimeIni(const std::string& text) {
    testing_support::WriteText(root.at("qo-rt.ini"), text);
  }

  // Googletest makes a new fixture for each test, so no ini file survives into the next one. The
  // directory outlives TearDown, which stops the controller root from pointing at it first.
  testing_support::TempDirectory root;
};

TEST_F(HostInfoTest, WithoutAdapterFunctionsOnlyLoopbackRemains) {
  HostInfo::releaseInstance();
  HostInfo* info = HostInfo::instance(true);
  EXPECT_EQ(info, HostInfo::instance(false));  // the first call's argument stays
  Vector<WString> macs;
  // An entry that is already there must not show up in the result.
  macs.push_back(WString(u"left over"));
  EXPECT_TRUE(info->getMACAddresses(macs).empty());
  // The loopback entry carries an all-zero MAC. macAddresses() shows it, while getMACAddresses()
  // above leaves it out.
  EXPECT_EQ(Narrow(info->macAddresses()), Texts({"00:00:00:00:00:00"}));
  EXPECT_EQ(Addresses(info->ipAddresses()), Addresses(Texts{"127.0.0.1"}));
  HostInfo::releaseInstance();
}

struct AdapterCase {
  const char* name;
  std::vector<Adapter> adapters;
  // Because -1 is taken as the marker, the case for a negative count uses -2.
  int deviceCount;          // -1: one per adapter
  Texts expectedMacs;       // getMACAddresses
  Texts expectedList;       // every entry, all-zero and loopback included
  Texts expectedAddresses;  // parallel to expectedList
};

// Googletest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.name; }

class HostInfoAdapterTest : public HostInfoTest, public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(HostInfoAdapterTest, ListsFromTheControllerFunctions) {
  const AdapterCase& c = GetParam();
  // Goes out of scope at the end of the test body, so the doubles are gone before TearDown
  // releases the instance.
  AdapterDoubles installed(c.adapters);
  doubles::adapterTable().deviceCount = c.deviceCount;
  HostInfo* info = HostInfo::instance(true);
  Vector<WString> macs;
  EXPECT_EQ(Narrow(info->getMACAddresses(macs)), c.expectedMacs);
  EXPECT_EQ(Narrow(info->macAddresses()), c.expectedList);
  EXPECT_EQ(Addresses(info->ipAddresses()), Addresses(c.expectedAddresses));
}

const char* const kMacA = "02:1A:2B:4D:5E:6F";
// Same address as kMacA in lower case, for the duplicate check that ignores case.
const char* const kMacALower = "02:1a:2b:4d:5e:6f";
const char* const kMacB = "00:A0:45:01:02:03";
const char* const kZero = "00:00:00:00:00:00";
// What must remain of a MAC buffer filled with 'A' and never terminated: 127 characters.
const std::string kLong(127, 'A');

INSTANTIATE_TEST_SUITE_P(
    Cases, HostInfoAdapterTest,
    ::testing::Values(
        AdapterCase{"TwoAdapters", {{kMacA, "10.0.0.1"}, {kMacB, "192.168.7.2"}}, -1,
                    {kMacA, kMacB}, {kMacA, kMacB, kZero},
                    {"10.0.0.1", "192.168.7.2", "127.0.0.1"}},
        AdapterCase{"SameMacInAnotherCaseOnce", {{kMacA, "10.0.0.1"}, {kMacALower, "10.0.0.2"}},
                    -1, {kMacA}, {kMacA, kMacALower, kZero},
                    {"10.0.0.1", "10.0.0.2", "127.0.0.1"}},
        AdapterCase{"AllZeroMacNeverReturned", {{kZero, "10.0.0.1"}, {kMacB, "10.0.0.3"}}, -1,
                    {kMacB}, {kZero, kMacB, kZero}, {"10.0.0.1", "10.0.0.3", "127.0.0.1"}},
        AdapterCase{"FailedIpQueryKeepsTheMac", {{kMacA, nullptr}}, -1, {kMacA}, {kMacA, kZero},
                    {"255.255.255.255", "127.0.0.1"}},
        AdapterCase{"ZeroAddressIsUnusable", {{kMacA, "0.0.0.0"}}, -1, {kMacA}, {kMacA, kZero},
                    {"255.255.255.255", "127.0.0.1"}},
        AdapterCase{"FailedMacQuerySkipsTheAdapter", {{nullptr, "10.0.0.1"}, {kMacB, "10.0.0.2"}},
                    -1, {kMacB}, {kMacB, kZero}, {"10.0.0.2", "127.0.0.1"}},
        AdapterCase{"NegativeCountMeansNoDevices", {{kMacA, "10.0.0.1"}}, -2, {}, {kZero},
                    {"127.0.0.1"}},
        AdapterCase{"CountBeyondTheDevices", {{kMacA, "10.0.0.1"}}, 3, {kMacA}, {kMacA, kZero},
                    {"10.0.0.1", "127.0.0.1"}},
        AdapterCase{"UnterminatedMacBufferIsCut", {{nullptr, "10.0.0.1", 'A'}}, -1, {kLong},
                    {kLong, kZero}, {"10.0.0.1", "127.0.0.1"}}),
    [](const ::testing::TestParamInfo<AdapterCase>& info) { return std::string(info.param.name); });

TEST_F(HostInfoTest, WithOnlyTheCountFunctionNoAdapterIsRead) {
  AdapterDoubles installed(std::vector<Adapter>{{kMacA, "10.0.0.1"}}, true);
  Vector<WString> macs;
  EXPECT_TRUE(HostInfo::instance(true)->getMACAddresses(macs).empty());
}

TEST_F(HostInfoTest, AdaptersDisabledReadsNothing) {
  AdapterDoubles installed(std::vector<Adapter>{{kMacA, "10.0.0.1"}});
  // A separate object, because the shared instance keeps the argument of its first call.
  HostInfo info(false);
  Vector<WString> macs;
  EXPECT_TRUE(info.getMACAddresses(macs).empty());
  EXPECT_TRUE(info.macAddresses().empty());
  EXPECT_TRUE(info.hostNames().empty());
  // Zero calls show that the controller was not asked at all, rather than asked and its answer
  // dropped.
  EXPECT_EQ(doubles::adapterTable().countCalls, 0);
}

TEST_F(HostInfoTest, DefaultCacheReusesTheListWithinTenSeconds) {
  AdapterDoubles installed(std::vector<Adapter>{{kMacA, "10.0.0.1"}});
  HostInfo* info = HostInfo::instance(true);
  EXPECT_TRUE(info->cacheTimeout() == RelTime(10));
  Vector<WString> macs;
  info->getMACAddresses(macs);
  // Changed behind the cache: the second call must still answer kMacA, with the count function
  // called just once.
  doubles::adapterTable().adapters[0].mac = kMacB;
  EXPECT_EQ(Narrow(info->getMACAddresses(macs)), Texts({kMacA}));
  EXPECT_EQ(doubles::adapterTable().countCalls, 1);
}

TEST_F(HostInfoTest, ConfiguredCacheTimeout) {
  struct Case {
    const char* ini;  // null: no file
    u32 seconds;
  } const cases[] = {
      {nullptr, 10},
      {"[Shared]\nLocalAdapterCacheTimeoutSeconds=30\n", 30},
      {"[Shared]\nLocalAdapterCacheTimeoutSeconds=0\n", 0},
      {"[Shared]\nLocalAdapterCacheTimeoutSeconds=-5\n", 10},  // not a number: the default
      {"[Other]\nLocalAdapterCacheTimeoutSeconds=30\n", 10},
  };
  // The file is removed before each row, so the row without a file really sees none. A configured
  // 0 is a valid timeout and stays 0, while -5 is refused by the unsigned reader and leaves 10.
  for (const Case& c : cases) {
    ::unlink(root.at("qo-rt.ini").c_str());
    if (c.ini != nullptr) writeRuntimeIni(c.ini);
    HostInfo info(false);
    EXPECT_TRUE(info.cacheTimeout() == RelTime(c.seconds)) << (c.ini ? c.ini : "no file");
  }
}

TEST_F(HostInfoTest, ZeroCacheTimeoutRereadsOnceTimeHasPassed) {
  writeRuntimeIni("[Shared]\nLocalAdapterCacheTimeoutSeconds=0\n");
  AdapterDoubles installed(std::vector<Adapter>{{kMacA, "10.0.0.1"}});
  HostInfo* info = HostInfo::instance(true);
  Vector<WString> macs;
  EXPECT_EQ(Narrow(info->getMACAddresses(macs)), Texts({kMacA}));
  doubles::adapterTable().adapters[0].mac = kMacB;
  // Lets the clock move on by a tick. Even with a timeout of 0 the list counts as old only once
  // time has passed, so without the delay the second call could still return kMacA.
  taskDelay(1);
  EXPECT_EQ(Narrow(info->getMACAddresses(macs)), Texts({kMacB}));
  EXPECT_EQ(doubles::adapterTable().countCalls, 2);
}

TEST_F(HostInfoTest, HostNamesAreLocalhostAndTheHostsNameOnce) {
  HostInfo info(true);
  char name[256] = {};
  // The last byte is held back as a terminator, since gethostname need not terminate a name it
  // cuts.
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  const Texts names = Narrow(info.hostNames());
  int localhost = 0, own = 0;
  for (const std::string& n : names) {
    // Counts matches instead of comparing lists, so the order does not matter but a duplicate is
    // caught. This also holds on a host that is itself named "localhost".
    localhost += n == "localhost";
    own += n == name;
  }
  EXPECT_EQ(localhost, 1);
  EXPECT_EQ(own, 1);
}

struct ResolveCase {
  const char* text;
  bool taken;
};

TEST_F(HostInfoTest, LocalAddressFilterLooksAtTheFirstOctet) {
  const ResolveCase cases[] = {
      {"10.1.2.3", true},
      {"10.1.2.127", true},  // 127 in the last octet is an ordinary address
      {"10.1.2.255", true},
      {"128.0.0.1", true},
      {"191.255.0.1", true},
      {"127.0.0.1", false},
      {"127.1.2.10", false},
      {"255.1.2.3", false},
      {"255.255.255.255", false},
      {"0.0.0.0", false},
  };
  for (const ResolveCase& c : cases) {
    // A new object for each row, because resolved addresses and names add up within one HostInfo.
    HostInfo info(false);
    info.resolveLocalAddress(WString(c.text), inet_addr("127.0.0.1"));
    // A refused address still counts as resolved, so no row may create the fallback entry.
    EXPECT_EQ(info.fallbackHost(), nullptr) << c.text;
    if (c.taken) {
      EXPECT_EQ(Addresses(info.ipAddresses()), Addresses(Texts{c.text})) << c.text;
      EXPECT_EQ(Narrow(info.macAddresses()), Texts({kZero})) << c.text;
    } else {
      EXPECT_TRUE(info.ipAddresses().empty()) << c.text;
      EXPECT_TRUE(info.macAddresses().empty()) << c.text;
    }
    // The canonical name of a numeric address is the text itself.
    EXPECT_EQ(Narrow(info.hostNames()), Texts({c.text})) << c.text;
  }
}

TEST_F(HostInfoTest, ResolvingTheSameAddressTwiceNotesItOnce) {
  HostInfo info(false);
  info.resolveLocalAddress(WString("10.1.2.3"), inet_addr("127.0.0.1"));
  info.resolveLocalAddress(WString("10.1.2.3"), inet_addr("127.0.0.1"));
  // A different address is still appended, so the rule is to skip duplicates and not to keep only
  // the first result.
  info.resolveLocalAddress(WString("10.9.9.9"), inet_addr("127.0.0.1"));
  EXPECT_EQ(Addresses(info.ipAddresses()), Addresses(Texts{"10.1.2.3", "10.9.9.9"}));
  EXPECT_EQ(Narrow(info.hostNames()), Texts({"10.1.2.3", "10.9.9.9"}));
}

TEST_F(HostInfoTest, UnresolvedLocalAddressGivesTheFallbackEntry) {
  HostInfo info(false);
  // The empty name does not resolve, so the fallback entry is built from the second argument. It
  // stays out of ipAddresses() and hostNames().
  info.resolveLocalAddress(WString(""), inet_addr("127.0.0.1"));
  const HostInfo::HostEntry* entry = info.fallbackHost();
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->name.c_str(), "");
  EXPECT_TRUE(entry->aliases.empty());
  EXPECT_EQ(entry->addressType, AF_INET);
  EXPECT_EQ(entry->addressLength, 4);
  ASSERT_EQ(entry->addresses.size(), 1u);
  EXPECT_EQ(entry->addresses[0], inet_addr("127.0.0.1"));
  EXPECT_TRUE(info.ipAddresses().empty());
  EXPECT_TRUE(info.hostNames().empty());
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Checks the manager that exists while a library registration is held, and the service queries it
 * shares out per host. A test first prepares the config, the classic file and the doubles and then
 * registers, because the manager settles which protocols are on when it is constructed. The query
 * tests script the doubles with setReady() and setLookup(), poll with getStatus(), and check which
 * underlying query, the core's or the classic one, remains. Access to the manager's instance and
 * its query map goes through ClientSocketManager::g_cs.
 */
#include "qo/orvelXT/compat/ClientSocketManager.h"

#include <gtest/gtest.h>

#include <memory>

#include "ClassicDouble.h"
#include "CoreDouble.h"
#include "SocketTestSupport.h"
#include "qo/orvelXT/compat/ServiceQuery.h"
#include "qo/orvelXT/compat/SocketCodes.h"
#include "testing/CapturedLog.h"

namespace socket_test {
namespace {

using qo::orvelXT::compat::ClientSocketManager;
using qo::orvelXT::compat::IServiceQuery;
using qo::orvelXT::compat::RegisterLibrary;
using qo::orvelXT::compat::ServiceQuery;
using qo::vok::SmartPtr;
using qo::vok::StatusChain;
using qo::vok::WString;

// Just the start of the log line; the test looks for it at position 0 and accepts whatever
// follows.
const char* const kLoadAssertion =
    "qo/orvelXT/compat/ClientSocketManager(80): Release Assertion failed: failed to load Orvel XT";

// The lock covers only the fetch. The raw pointer is good while a registration is held. Some tests
// call this with g_cs already entered, so the critical section has to allow re-entry by the same
// task.
ClientSocketManager* Manager() {
  qo::vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  return ClientSocketManager::getInstance();
}

// The lookup and creation need g_cs, but the returned reference keeps the query alive after the
// lock is left.
SmartPtr<IServiceQuery> QueryFor(const WString& host, StatusChain& status) {
  qo::vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  return ClientSocketManager::getInstance()->getOrCreateQuery(host, status);
}

// Reaches the concrete class for hasXTQuery() and hasClassicQuery(). The query must not be null.
ServiceQuery& Impl(const SmartPtr<IServiceQuery>& query) {
  return *static_cast<ServiceQuery*>(query.get());
}

TEST(RegisterLibrary, OneManagerWhileHeld) {
  ControllerRoot root;
  ASSERT_TRUE(root.ok());
  root.installClassicLibrary();
  testing_support::CapturedLog log(true);
  StatusChain status;
  SmartPtr<qo::vok::IRefCounted> first = RegisterLibrary(status);
  EXPECT_EQ(0, status.code);
  ASSERT_NE(nullptr, first.get());
  StatusChain second;
  SmartPtr<qo::vok::IRefCounted> again = RegisterLibrary(second);
  EXPECT_EQ(0, second.code);
  EXPECT_EQ(first.get(), again.get());
  EXPECT_TRUE(ClientSocketManager::instanceExists());
  // Registering alone does not start the lookup task.
  EXPECT_FALSE(Manager()->lookupTaskStarted());
  // Two registrations share one manager, so releasing the first must leave it in place; the second
  // release ends it.
  first.reset();
  EXPECT_TRUE(ClientSocketManager::instanceExists());
  again.reset();
  EXPECT_FALSE(ClientSocketManager::instanceExists());
}

// One row of the table: config, classicFile and core are the setup, where a null config writes no
// file. The fields classic, xt and loadAssertion are the expected outcome.
struct ProtocolCase {
  const char* name;
  const char* config;
  bool classicFile;
  bool core;
  bool classic;
  bool xt;
  bool loadAssertion;
};

TEST(RegisterLibrary, ProtocolsAndCoreAtConstruction) {
  const ProtocolCase cases[] = {
      {"both, with a core", nullptr, true, true, true, true, false},
      {"no core: classic only", nullptr, true, false, true, false, true},
      {"no core and no classic file: classic anyway", nullptr, false, false, true, false, true},
      {"XT off: the core is not loaded", "[orvel]\nGlobal.DisableOrvelXT=True\n", true, true, true,
       false, false},
      {"classic off", "[orvel]\nGlobal.DisableOrvel=True\n", true, true, false, true, false},
  };
  for (const ProtocolCase& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerRoot root;
    ASSERT_TRUE(root.ok());
    if (c.config != nullptr) root.writeConfig(c.config);
    if (c.classicFile) root.installClassicLibrary();
    SmartPtr<CoreDouble> core;
    // Made before registering, since the manager tries to load the core in its constructor. In the
    // row with XT off the core is available and yet not loaded, so no assertion is logged.
    if (c.core) core = new CoreDouble;
    testing_support::CapturedLog log(true);
    StatusChain status;
    SmartPtr<qo::vok::IRefCounted> registration = RegisterLibrary(status);
    ClientSocketManager* manager = Manager();
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(c.classic, manager->classicEnabled());
    EXPECT_EQ(c.xt, manager->xtEnabled());
    EXPECT_EQ(c.xt, manager->core() != nullptr);
    // The load count is 1 while the manager uses the core and falls back to 0 once the
    // registration is released, so the core is unloaded again.
    EXPECT_EQ(c.xt ? 1 : 0, platform::orvel::xtCoreLoads());
    const auto lines = log.lines();
    if (c.loadAssertion) {
      ASSERT_EQ(1u, lines.size());
      EXPECT_EQ(0u, lines[0].find(kLoadAssertion));
    } else {
      EXPECT_TRUE(lines.empty());
    }
    // Ends this row's manager. Otherwise the next row would find the old one with its settings
    // already made.
    registration.reset();
    EXPECT_EQ(0, platform::orvel::xtCoreLoads());
  }
}

// Both protocols on: a core and the classic library with its file.
class ServiceQueryTest : public ::testing::Test {
 protected:
  // The classic file and the core come before the registration, because the manager reads both
  // when it is constructed.
  void SetUp() override {
    ASSERT_TRUE(root.ok());
    root.installClassicLibrary();
    core = new CoreDouble;
    StatusChain status;
    registration = RegisterLibrary(status);
    ASSERT_TRUE(Manager()->xtEnabled());
    ASSERT_TRUE(Manager()->classicEnabled());
  }
  void TearDown() override {
    // The manager goes first, while the core it uses still exists.
    registration.reset();
    core.reset();
  }

  ControllerRoot root;
  ClassicLibraryDouble classic;
  SmartPtr<CoreDouble> core;
  SmartPtr<qo::vok::IRefCounted> registration;
};

TEST_F(ServiceQueryTest, OneQueryPerHostIgnoringCase) {
  StatusChain s1, s2, s3;
  SmartPtr<IServiceQuery> a = QueryFor(u"PeerHost", s1);
  SmartPtr<IServiceQuery> b = QueryFor(u"peerhost", s2);
  SmartPtr<IServiceQuery> c = QueryFor(u"other", s3);
  EXPECT_EQ(0, s1.code);
  EXPECT_EQ(0, s2.code);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
  // Three requests give two core queries: "peerhost" finds the entry made for "PeerHost", and
  // "other" gets its own.
  EXPECT_EQ(2, core->madeQueries());
  {
    qo::vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
    EXPECT_EQ(2u, Manager()->queryCount());
  }
  // The map holds no reference: the last holder's release removes the entry.
  a.reset();
  b.reset();
  {
    qo::vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
    // Only "other" is left, still held by c.
    EXPECT_EQ(1u, Manager()->queryCount());
  }
  StatusChain s4;
  SmartPtr<IServiceQuery> fresh = QueryFor(u"peerhost", s4);
  // The earlier "peerhost" entry is gone, so asking again makes a third core query instead of
  // reviving the old one.
  EXPECT_EQ(3, core->madeQueries());
}

TEST_F(ServiceQueryTest, NextGenerationFirstAndItsWakeEvent) {
  StatusChain status;
  SmartPtr<IServiceQuery> query = QueryFor(u"peer", status);
  EXPECT_TRUE(Impl(query).hasXTQuery());
  EXPECT_FALSE(Impl(query).hasClassicQuery());
  EXPECT_EQ(0, classic.madeQueries());
  // The query has one wake event registered with the core. Releasing the query must take both the
  // event and the core's query away, or the core would keep signalling for a query that no longer
  // exists.
  EXPECT_EQ(1, core->eventCount());
  query.reset();
  EXPECT_EQ(0, core->eventCount());
  EXPECT_EQ(0, core->liveQueries());
}

TEST_F(ServiceQueryTest, FailingCoreQueryBringsInClassicForClassicSockets) {
  core->setReady("peer", false, static_cast<i32>(0x8ABC5003u));
  StatusChain status;
  SmartPtr<IServiceQuery> query = QueryFor(u"peer", status);

  // A socket that may not use classic sees the core's failure, converted.
  StatusChain noClassic;
  EXPECT_FALSE(query->getStatus(false, noClassic));
  // The core's 0x8ABC5003 reaches the caller as 0x8ABC0010.
  EXPECT_EQ(static_cast<i32>(0x8ABC0010u), noClassic.code);
  EXPECT_FALSE(Impl(query).hasClassicQuery());

  StatusChain first;
  // With classic allowed, the same failure starts a classic query and reports false with code 0:
  // still undecided, since classic may yet answer.
  EXPECT_FALSE(query->getStatus(true, first));
  EXPECT_EQ(0, first.code);
  EXPECT_TRUE(Impl(query).hasClassicQuery());

  // The classic query answers first: the core's is dropped.
  classic.setReady("peer", true);
  StatusChain second;
  EXPECT_TRUE(query->getStatus(true, second));
  EXPECT_EQ(0, second.code);
  EXPECT_FALSE(Impl(query).hasXTQuery());
  EXPECT_TRUE(Impl(query).hasClassicQuery());
  EXPECT_EQ(0, core->liveQueries());
  EXPECT_EQ(0, core->eventCount());
}

TEST_F(ServiceQueryTest, CoreAnsweringFirstDropsTheClassicQuery) {
  // A failing core is needed first, because that is what brings in the classic query this test
  // wants to see dropped.
  core->setReady("peer", false, static_cast<i32>(0x80004005u));
  StatusChain status;
  SmartPtr<IServiceQuery> query = QueryFor(u"peer", status);
  StatusChain first;
  EXPECT_FALSE(query->getStatus(true, first));
  ASSERT_TRUE(Impl(query).hasClassicQuery());
  EXPECT_EQ(1, classic.liveQueries());

  core->setReady("peer", true);
  StatusChain second;
  // Now the core is ready, so it wins and the classic query is released, the mirror image of the
  // test above.
  EXPECT_TRUE(query->getStatus(second));
  EXPECT_EQ(0, second.code);
  EXPECT_FALSE(Impl(query).hasClassicQuery());
  EXPECT_EQ(0, classic.liveQueries());
}

TEST_F(ServiceQueryTest, LookupTriesTheNextGenerationProtocolFirst) {
  core->setReady("peer", true);
  // The two protocols get different addresses and ports, so the result shows which one answered:
  // port 200 means 2, port 100 means 1.
  core->setLookup("peer", 1, 0, 0x0A000001u, 100);
  core->setLookup("peer", 2, 0, 0x0A000002u, 200);
  StatusChain status;
  SmartPtr<IServiceQuery> query = QueryFor(u"peer", status);
  qo::vok::u16 protocol = 0;
  u32 address = 0;
  qo::vok::u16 port = 0;
  StatusChain lookup;
  query->lookupPortAndProtocol(u"svc", u"cls", protocol, address, port, lookup);
  EXPECT_EQ(0, lookup.code);
  EXPECT_EQ(2, protocol);
  EXPECT_EQ(0x0A000002u, address);
  EXPECT_EQ(200, port);

  // Only classic offered: protocol 1.
  core->setLookup("peer", 2, static_cast<i32>(0x8ABC0011u), 0, 0);
  protocol = 0;
  // Protocol 2 fails with 0x8ABC0011, then 1 succeeds. The status ends at 0, so the first failure
  // does not leak out to the caller.
  query->lookupPortAndProtocol(u"svc", u"cls", protocol, address, port, lookup);
  EXPECT_EQ(0, lookup.code);
  EXPECT_EQ(1, protocol);
  EXPECT_EQ(100, port);

  // Neither: the last status stays, protocol untouched.
  core->setLookup("peer", 1, static_cast<i32>(0x8ABC0012u), 0, 0);
  protocol = 0;
  query->lookupPortAndProtocol(u"svc", u"cls", protocol, address, port, lookup);
  // Protocol 2 gives 0x8ABC0011 and then 1 gives 0x8ABC0012; the later one is reported.
  EXPECT_EQ(static_cast<i32>(0x8ABC0012u), lookup.code);
  EXPECT_EQ(0, protocol);

  StatusChain one;
  // Asks for protocol 1 by number, so there is no second protocol to try and its code comes
  // straight back.
  query->lookupPort(u"svc", u"cls", 1, address, port, one);
  EXPECT_EQ(static_cast<i32>(0x8ABC0012u), one.code);
  qo::vok::Vector<ubr::ServiceData> services;
  StatusChain listed;
  query->getServices(services, false, false, listed);
  EXPECT_EQ(0, listed.code);
  ASSERT_EQ(1u, services.size());
  EXPECT_TRUE(services[0].string0 == WString(u"peer"));
}

TEST_F(ServiceQueryTest, LookupThroughTheClassicQuery) {
  core->setReady("peer", false, static_cast<i32>(0x80004005u));
  StatusChain status;
  SmartPtr<IServiceQuery> query = QueryFor(u"peer", status);
  StatusChain first;
  query->getStatus(true, first);  // brings in the classic query
  classic.setReady("peer", true);
  classic.setLookup("peer", 1, 0x0A000001u, 100);
  classic.setLookup("peer", 2, 0x0A000002u, 200);
  StatusChain ready;
  // This poll finds classic ready and drops the core's query, so the lookups below can only be
  // answered by the classic one.
  ASSERT_TRUE(query->getStatus(true, ready));
  ASSERT_FALSE(Impl(query).hasXTQuery());

  const struct {
    bool offer2;
    qo::vok::u16 protocol;
    i32 code;
  } cases[] = {{true, 2, 0}, {false, 1, 0}};
  // The order of the rows matters: the first finds both protocols and gets 2, then the second
  // erases 2 for good and gets 1.
  for (const auto& c : cases) {
    if (!c.offer2) {
      std::lock_guard<std::mutex> guard(classic.lock);
      classic.hosts["peer"].lookups.erase(2);
    }
    qo::vok::u16 protocol = 0;
    u32 address = 0;
    qo::vok::u16 port = 0;
    StatusChain lookup;
    query->lookupPortAndProtocol(u"svc", u"cls", protocol, address, port, lookup);
    EXPECT_EQ(c.code, lookup.code);
    EXPECT_EQ(c.protocol, protocol);
  }
  {
    std::lock_guard<std::mutex> guard(classic.lock);
    classic.hosts["peer"].lookups.clear();
  }
  // Starts at 7, a value neither protocol uses, so that a failed lookup writing to it would be
  // noticed.
  qo::vok::u16 protocol = 7;
  u32 address = 0;
  qo::vok::u16 port = 0;
  StatusChain lookup;
  query->lookupPortAndProtocol(u"svc", u"cls", protocol, address, port, lookup);
  // The double's lookup just returns false, so this code is supplied by the query itself.
  EXPECT_EQ(static_cast<i32>(0x8ABC0011u), lookup.code);
  EXPECT_EQ(7, protocol);
  query->lookupPort(u"svc", u"cls", 1, address, port, lookup);
  EXPECT_EQ(static_cast<i32>(0x8ABC0011u), lookup.code);
  qo::vok::Vector<ubr::ServiceData> services;
  query->getServices(services, true, true, lookup);
  EXPECT_EQ(0, lookup.code);
  ASSERT_EQ(1u, services.size());
  EXPECT_TRUE(services[0].string1 == WString(u"peer"));
}

TEST(ServiceQueryClassicOnly, NoClassicQueryObjectStaysNotReady) {
  ControllerRoot root;
  ASSERT_TRUE(root.ok());
  root.writeConfig("[orvel]\nGlobal.DisableOrvelXT=True\n");
  root.installClassicLibrary();
  ClassicLibraryDouble classic;
  // Set before the query is requested, so the library returns null when the query asks for its
  // classic part.
  classic.giveQueries = false;
  StatusChain registered;
  SmartPtr<qo::vok::IRefCounted> registration = RegisterLibrary(registered);
  StatusChain status;
  SmartPtr<IServiceQuery> query = QueryFor(u"peer", status);
  EXPECT_EQ(static_cast<i32>(0x8ABC0010u), status.code);
  // Creation reports 0x8ABC0010 but still hands out a query, and the manager keeps it in its map.
  // Callers get the same code from later polls and lookups rather than a null pointer.
  ASSERT_NE(nullptr, query.get());
  {
    qo::vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
    EXPECT_EQ(1u, Manager()->queryCount());
  }
  StatusChain polled;
  EXPECT_FALSE(query->getStatus(true, polled));
  EXPECT_EQ(static_cast<i32>(0x8ABC0010u), polled.code);
  qo::vok::u16 protocol = 0;
  u32 address = 0;
  qo::vok::u16 port = 0;
  StatusChain lookup;
  query->lookupPortAndProtocol(u"svc", u"cls", protocol, address, port, lookup);
  EXPECT_EQ(static_cast<i32>(0x8ABC0010u), lookup.code);
}

TEST(ServiceQueryClassicOnly, FailingClassicQueryDoesNotBringInAMissingCore) {
  ControllerRoot root;
  ASSERT_TRUE(root.ok());
  root.installClassicLibrary();
  // No core double is made here, so the manager's attempt to load one fails and logs; the capture
  // takes that line.
  testing_support::CapturedLog log(false);
  ClassicLibraryDouble classic;
  classic.setReady("peer", false, 0x8ABC0011u);
  StatusChain registered;
  SmartPtr<qo::vok::IRefCounted> registration = RegisterLibrary(registered);
  ASSERT_FALSE(Manager()->xtEnabled());
  StatusChain status;
  SmartPtr<IServiceQuery> query = QueryFor(u"peer", status);
  // Creating the query succeeds although the host is failing; the failure appears at the first
  // poll, with the classic code 0x8ABC0011 passed on unchanged.
  EXPECT_EQ(0, status.code);
  StatusChain polled;
  EXPECT_FALSE(query->getStatus(true, polled));
  EXPECT_EQ(static_cast<i32>(0x8ABC0011u), polled.code);
  EXPECT_FALSE(Impl(query).hasXTQuery());
  // A socket that may not use classic never polls it.
  StatusChain noClassic;
  EXPECT_FALSE(query->getStatus(false, noClassic));
  // With classic barred and no core there is nothing to poll, so the answer is 0x8ABC0010 and not
  // the classic query's 0x8ABC0011.
  EXPECT_EQ(static_cast<i32>(0x8ABC0010u), noClassic.code);
}

}  // namespace
}  // namespace socket_test

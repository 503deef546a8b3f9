/*
 * Exercises a client socket from creation through lookup, retry and disconnect, judging it by the
 * state numbers and codes that a recording owner is told. Registering the library makes the
 * manager; a socket created after that reports 0, 1, 2 and waits for a background lookup task.
 * Failed rounds report 6 and start over, and a disconnect ends with 6 and 7. One fixture runs
 * without a core, the other with a scripted core whose sockets fail to be made. The task runs
 * alongside the tests, so its effects are polled with waitUntil and manager fields are read under
 * g_cs.
 */
#include "qo/orvelXT/compat/ClientSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ClassicDouble.h"
#include "CoreDouble.h"
#include "SocketTestSupport.h"
#include "qo/orvelXT/compat/SocketCodes.h"
#include "testing/CapturedLog.h"

namespace socket_test {
namespace {

using qo::orvelXT::compat::ClientSocket;
using qo::orvelXT::compat::ClientSocketManager;
using qo::orvelXT::compat::IServiceQuery;
using qo::orvelXT::compat::RegisterLibrary;
using qo::vok::AutoBuffer;
using qo::vok::SmartPtr;
using qo::vok::StatusChain;
using qo::vok::WString;

// Expected when a call belongs to the other blocking mode, and also when a second sendNoBlock
// comes while earlier data is still waiting.
const i32 kWrongMode = static_cast<i32>(0x8ABC0003u);
// Told to the owner with state 7 after a disconnect the caller asked for, while disconnect itself
// returns 0.
const i32 kAborted = static_cast<i32>(0x80004004u);

ClientSocketManager* Manager() { return ClientSocketManager::getInstance(); }

// The null check and the count share one hold of g_cs. No manager counts as 0 sockets, so a poll
// can call this at any time.
u32 Registered() {
  qo::vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  return Manager() != nullptr ? Manager()->registeredSocketCount() : 0;
}

// The configuration of the controller that the request transport meets
// when there is no core: both protocols wanted, only classic possible, and
// sockets that may not use classic.
class ClientSocketTest : public ::testing::Test {
 protected:
  // The classic library is installed before RegisterLibrary, so it is already in place when
  // registration makes the manager.
  void SetUp() override {
    ASSERT_TRUE(root.ok());
    root.installClassicLibrary();
    StatusChain status;
    registration = RegisterLibrary(status);
  }
  // Takes the manager down while the root, the classic double and the owner still exist. Does
  // nothing in tests that have already reset the registration themselves.
  void TearDown() override { registration.reset(); }

  // Sockets made here all report to the one fixture owner, so a test with two sockets sees their
  // states mixed in one record.
  SmartPtr<ClientSocket> make(bool blocking, bool classicAllowed, StatusChain& status,
                              const WString& host = u"peer") {
    return ClientSocket::create(Info(host), OrvelSessionPtr(), owner, blocking, classicAllowed,
                                status);
  }

  // Members are destroyed in reverse order, so root, declared first, outlasts everything that was
  // set up beneath it.
  ControllerRoot root;
  testing_support::CapturedLog log{false};
  ClassicLibraryDouble classic;
  SmartPtr<RecordingOwner> owner{new RecordingOwner};
  SmartPtr<qo::vok::IRefCounted> registration;
};

// With no manager, creation fails but still hands back a usable socket. The owner hears nothing of
// the failure; it is told only when disconnect moves the socket through 6 and 7.
TEST(ClientSocketUnregistered, ReportsNotRegisteredAndStaysQuiet) {
  SmartPtr<RecordingOwner> owner(new RecordingOwner);
  StatusChain status;
  SmartPtr<ClientSocket> socket =
      ClientSocket::create(Info(), OrvelSessionPtr(), owner, false, true, status);
  EXPECT_EQ(static_cast<i32>(0x8ABC7002u), status.code);
  EXPECT_TRUE(owner->states().empty());
  StatusChain closed;
  socket->disconnect(closed);
  EXPECT_EQ(0, closed.code);
  ASSERT_EQ(2u, owner->states().size());
  EXPECT_EQ(6u, owner->states()[0].state);
  EXPECT_EQ(kAborted, owner->states()[0].code);
  EXPECT_EQ(7u, owner->states()[1].state);
  EXPECT_EQ(kAborted, owner->states()[1].code);
}

// States 0, 1 and 2 are told before create returns, which is why they can be compared without
// waiting and why the change count is already 3.
TEST_F(ClientSocketTest, AFreshSocketStartsItsLookup) {
  StatusChain status;
  SmartPtr<ClientSocket> socket = make(false, false, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ((std::vector<u32>{0, 1, 2}), owner->stateNumbers());
  u32 state = 0;
  u32 changes = 0;
  StatusChain stateStatus;
  StatusChain got;
  socket->getStatus(state, stateStatus, changes, got);
  EXPECT_EQ(0, got.code);
  EXPECT_EQ(2u, state);
  EXPECT_EQ(0, stateStatus.code);
  EXPECT_EQ(3u, changes);
  // Having no protocol yet is not an error: the call succeeds with 0xFFFF. The address calls below
  // fail with kNotConnected instead.
  EXPECT_EQ(0xFFFF, socket->getProtocolType(got));
  EXPECT_EQ(0, got.code);
  EXPECT_EQ(0u, socket->getPeerIP32(got));
  EXPECT_EQ(kNotConnected, got.code);
  qo::vok::osdep::IPAddress address;
  socket->getHostIP(address, got);
  EXPECT_EQ(kNotConnected, got.code);
  SmartPtr<qo::orvelXT::compat::ISocketOwner> told = socket->getOwner(got);
  EXPECT_EQ(0, got.code);
  // The cast brings both sides to the same interface type, so the comparison is between pointers
  // to the same base.
  EXPECT_EQ(static_cast<qo::orvelXT::compat::ISocketOwner*>(owner.get()), told.get());

  // The first socket started the lookup task.
  TASK_ID task = 0;
  {
    // The block ends the hold on g_cs before the kernel is asked about the task.
    qo::vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
    ASSERT_TRUE(Manager()->lookupTaskStarted());
    task = Manager()->getTaskId();
  }
  TASK_DESC desc;
  ASSERT_EQ(OK, taskInfoGet(task, &desc));
  EXPECT_STREQ("Orvel Client Socket Service Lookup Thread", desc.td_name);
  EXPECT_EQ(32768u, desc.td_stackSize);
  EXPECT_EQ(1u, Registered());
  socket->disconnect(got);
}

// The first buffer is kept and a flush leaves all 5 bytes in place. The second is refused, not
// appended: the flush after it still reports 5, where appending "more" would have given 9.
TEST_F(ClientSocketTest, DataWaitsWhileNoProtocolSocketExists) {
  StatusChain status;
  SmartPtr<ClientSocket> socket = make(false, false, status);
  AutoBuffer data = Bytes("hello");
  StatusChain sent;
  socket->sendNoBlock(data, sent);
  EXPECT_EQ(0, sent.code);
  i32 remaining = -1;
  StatusChain flushed;
  socket->flushBuffer(remaining, flushed);
  EXPECT_EQ(0, flushed.code);
  EXPECT_EQ(5, remaining);
  AutoBuffer more = Bytes("more");
  socket->sendNoBlock(more, sent);
  EXPECT_EQ(kWrongMode, sent.code);
  socket->flushBuffer(remaining, flushed);
  EXPECT_EQ(5, remaining);
  socket->disconnect(status);
}

// Non-blocking sockets refuse both forms of send, and blocking ones refuse sendNoBlock and
// flushBuffer. The mode is checked ahead of the connection: these calls give kWrongMode although
// neither socket is connected.
TEST_F(ClientSocketTest, OperationsOfTheOtherModeAreRefused) {
  StatusChain status;
  SmartPtr<ClientSocket> nonBlocking = make(false, false, status);
  SmartPtr<ClientSocket> blocking = make(true, false, status);
  AutoBuffer data = Bytes("x");
  StatusChain got;
  nonBlocking->send(qo::vok::BufferWrapper(data), false, got);
  EXPECT_EQ(kWrongMode, got.code);
  nonBlocking->send(qo::vok::BufferWrapper(data), false, 10, got);
  EXPECT_EQ(kWrongMode, got.code);
  blocking->sendNoBlock(data, got);
  EXPECT_EQ(kWrongMode, got.code);
  // 7 is a marker: a refused flush must leave the caller's count untouched.
  i32 remaining = 7;
  blocking->flushBuffer(remaining, got);
  EXPECT_EQ(kWrongMode, got.code);
  EXPECT_EQ(7, remaining);
  // A blocking send without a protocol socket.
  blocking->send(qo::vok::BufferWrapper(data), false, got);
  EXPECT_EQ(kNotConnected, got.code);
  // Waiting for a connection that does not come runs out.
  blocking->waitUntilConnected(5, got);
  EXPECT_EQ(kNotConnected, got.code);
  blocking->send(qo::vok::BufferWrapper(data), true, 5, got);
  EXPECT_EQ(kNotConnected, got.code);
  nonBlocking->disconnect(got);
  blocking->disconnect(got);
}

// Disconnecting does not wait for the 7 pending bytes. Afterwards the socket answers calls with
// kClosed, and a second disconnect tells the owner nothing more.
TEST_F(ClientSocketTest, DisconnectIsFinal) {
  StatusChain status;
  SmartPtr<ClientSocket> socket = make(false, false, status);
  AutoBuffer data = Bytes("pending");
  socket->sendNoBlock(data, status);
  // Drops the 0, 1, 2 of creation, so the record holds only what the disconnect tells.
  owner->clear();
  StatusChain first;
  socket->disconnect(first);
  EXPECT_EQ(0, first.code);
  ASSERT_EQ(2u, owner->states().size());
  EXPECT_EQ(6u, owner->states()[0].state);
  EXPECT_EQ(7u, owner->states()[1].state);
  EXPECT_EQ(kAborted, owner->states()[1].code);
  StatusChain second;
  socket->disconnect(second);
  EXPECT_EQ(kClosed, second.code);
  EXPECT_EQ(2u, owner->states().size());

  u32 state = 0;
  u32 changes = 0;
  StatusChain stateStatus;
  StatusChain got;
  // A closed socket still fills in the last state, its code and the change count while returning
  // kClosed. The count is 5: three changes at creation plus 6 and 7.
  socket->getStatus(state, stateStatus, changes, got);
  EXPECT_EQ(7u, state);
  EXPECT_EQ(kAborted, stateStatus.code);
  EXPECT_EQ(kClosed, got.code);
  EXPECT_EQ(5u, changes);

  // Each call gets its own chain so that a code left by one cannot pass for the result of the
  // next. The 32-bit addresses also come back as 0xFFFF, unlike the 0 given before the close.
  StatusChain g1, g2, g3, g4, g5, g6, g7, g8;
  EXPECT_EQ(0xFFFFu, socket->getHostIP32(g1));
  EXPECT_EQ(0xFFFF, socket->getHostPort(g2));
  EXPECT_EQ(0xFFFFu, socket->getPeerIP32(g3));
  EXPECT_EQ(0xFFFF, socket->getPeerPort(g4));
  EXPECT_EQ(0xFFFF, socket->getProtocolType(g5));
  EXPECT_EQ(nullptr, socket->getOwner(g6).get());
  qo::vok::osdep::IPAddress address;
  socket->getPeerIP(address, g7);
  i32 remaining = 3;
  socket->flushBuffer(remaining, g8);
  for (StatusChain* s : {&g1, &g2, &g3, &g4, &g5, &g6, &g7, &g8}) EXPECT_EQ(kClosed, s->code);
  EXPECT_EQ(3, remaining);
  socket->sendNoBlock(data, got);
  EXPECT_EQ(kClosed, got.code);
  // With the largest timeout, a call that really waited would hold up the test, so the closed
  // state has to be checked before any waiting.
  socket->waitUntilConnected(0xFFFFFFFFu, got);
  EXPECT_EQ(kClosed, got.code);
  EXPECT_EQ(nullptr, socket->getServiceQuery().get());
}

// Backoff starts at 1, and each failed lookup doubles it and reloads the countdown with the same
// value. Five failures reach 32 and the sixth stays there. A failed socket creation takes it back
// to 1.
TEST_F(ClientSocketTest, BackoffDoublesUpTo32AndAFailedCreationResetsIt) {
  StatusChain status;
  SmartPtr<ClientSocket> socket = make(false, false, status);
  EXPECT_EQ(1u, socket->backoff());
  EXPECT_EQ(1u, socket->countdown());
  StatusChain failure;
  failure.code = static_cast<i32>(0x8ABC0011u);
  std::vector<u32> backoffs;
  for (int i = 0; i < 6; ++i) {
    socket->retryLookup(failure);
    backoffs.push_back(socket->backoff());
    EXPECT_EQ(socket->backoff(), socket->countdown());
  }
  EXPECT_EQ((std::vector<u32>{2, 4, 8, 16, 32, 32}), backoffs);
  // Each retry told 6 with the failure, then 0, 1, 2.
  const auto told = owner->states();
  // Three states from creation plus four for each of six retries make 27. Index 3 is therefore the
  // first 6 and index 4 the restart at 0.
  ASSERT_EQ(3u + 6u * 4u, told.size());
  EXPECT_EQ(6u, told[3].state);
  EXPECT_EQ(failure.code, told[3].code);
  EXPECT_EQ(0u, told[4].state);

  owner->clear();
  // Makes the classic double refuse the socket, so the creation below fails with this code and the
  // owner is told 6, 0, 1, 2.
  classic.socketCode = static_cast<i32>(0x8ABC0123u);
  socket->createProtocolSocket(1, 0x0A000001u, 1234);
  EXPECT_EQ(1u, socket->backoff());
  EXPECT_EQ(1u, socket->countdown());
  const auto afterCreation = owner->states();
  ASSERT_EQ(4u, afterCreation.size());
  EXPECT_EQ(6u, afterCreation[0].state);
  EXPECT_EQ(static_cast<i32>(0x8ABC0123u), afterCreation[0].code);
  EXPECT_EQ(0u, afterCreation[1].state);
  // The address and port found by the lookup stay in the service info even though no socket came
  // of them.
  EXPECT_EQ(1234, socket->serviceInfo().port);
  EXPECT_EQ(0x0A000001u, socket->serviceInfo().address);
  socket->disconnect(status);
}

// With no core and classic not allowed, no lookup can succeed. Each round ends in 6 with
// kNotConnected and doubles the backoff, here from 1 to 2.
TEST_F(ClientSocketTest, WithoutTheCoreLookupsFailWithNotConnectedAndRetry) {
  ASSERT_FALSE(Manager()->xtEnabled());
  StatusChain status;
  SmartPtr<ClientSocket> socket = make(false, false, status);
  EXPECT_FALSE(socket->classicAllowed());
  // One timed-out pass (countdown 1) fails the first round.
  ASSERT_TRUE(waitUntil([&] { return owner->count(6) >= 1; }));
  const auto told = owner->states();
  ASSERT_GE(told.size(), 4u);
  EXPECT_EQ((std::vector<u32>{0, 1, 2, 6}),
            std::vector<u32>({told[0].state, told[1].state, told[2].state, told[3].state}));
  EXPECT_EQ(kNotConnected, told[3].code);
  EXPECT_EQ(2u, socket->backoff());
  // Seven states are the first round 0, 1, 2, 6 and the restart 0, 1, 2. State 3 must not appear,
  // as nothing was ever found.
  ASSERT_TRUE(waitUntil([&] { return owner->stateCount() >= 7; }));
  EXPECT_EQ(0u, owner->states()[4].state);
  EXPECT_EQ(0u, owner->count(3));
  socket->disconnect(status);
}

// Host names are matched without regard to case: "Peer" and "PEER" get the same query object,
// "other" its own.
TEST_F(ClientSocketTest, SocketsOfOneHostShareItsQuery) {
  StatusChain status;
  SmartPtr<ClientSocket> a = make(false, false, status, u"Peer");
  SmartPtr<ClientSocket> b = make(false, false, status, u"PEER");
  SmartPtr<ClientSocket> c = make(false, false, status, u"other");
  SmartPtr<IServiceQuery> qa = a->getServiceQuery();
  ASSERT_NE(nullptr, qa.get());
  EXPECT_EQ(qa.get(), b->getServiceQuery().get());
  EXPECT_NE(qa.get(), c->getServiceQuery().get());
  EXPECT_EQ(3u, Registered());
  a->disconnect(status);
  b->disconnect(status);
  c->disconnect(status);
  // Every reference the test holds has to go first, so that what is left of the sockets and
  // queries belongs to the manager.
  qa.reset();
  a.reset();
  b.reset();
  c.reset();
  // The lookup task lets go of closed sockets at its next pass.
  EXPECT_TRUE(waitUntil([] { return Registered() == 0; }));
  qo::vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  // Checked once without polling, so the queries have to go along with the last socket.
  EXPECT_EQ(0u, Manager()->queryCount());
}

// The socket is neither disconnected nor held by the test. The manager's pending list keeps it
// alive, and through it the owner, until the manager goes.
TEST_F(ClientSocketTest, ReleasingTheManagerStopsTheTaskAndDropsPendingSockets) {
  std::atomic<bool> ownerGone(false);
  StatusChain status;
  {
    SmartPtr<RecordingOwner> own(new RecordingOwner(&ownerGone));
    SmartPtr<ClientSocket> socket =
        ClientSocket::create(Info(), OrvelSessionPtr(), own, false, false, status);
    ASSERT_EQ(0, status.code);
    // Held only by the pending list from here on.
  }
  EXPECT_FALSE(ownerGone);
  TASK_ID task = 0;
  {
    // The task id has to be taken now, since there is no manager to ask after the registration is
    // released.
    qo::vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
    task = Manager()->getTaskId();
  }
  registration.reset();
  EXPECT_FALSE(ClientSocketManager::instanceExists());
  // Not polled: the pending socket and its owner must be gone by the time the release returns.
  EXPECT_TRUE(ownerGone);
  // The task has ended; the kernel forgets it a moment later.
  TASK_DESC desc;
  EXPECT_TRUE(waitUntil([&] { return taskInfoGet(task, &desc) == ERROR; }));
}

// An address alone cannot tell a later manager from the one that made the socket. The test
// therefore puts a new manager at the old address and checks that a retry adds neither a pending
// socket nor a query to it.
TEST_F(ClientSocketTest, ASocketTalksOnlyToTheManagerThatMadeIt) {
  StatusChain status;
  SmartPtr<ClientSocket> socket = make(false, false, status);
  // Kept only to compare addresses; after the reset below it must not be dereferenced.
  const ClientSocketManager* first = Manager();
  registration.reset();
  // A later manager where the first one was, as the allocator may place it.
  for (int i = 0; i < 20; ++i) {
    registration = RegisterLibrary(status);
    // Leaves the loop with the registration still held, so the new manager stays alive for the
    // checks. After 20 misses the test is skipped, as the case cannot be set up.
    if (Manager() == first) break;
    registration.reset();
  }
  if (Manager() != first) GTEST_SKIP() << "no later manager at the first one's address";
  StatusChain failure;
  failure.code = static_cast<i32>(0x8ABC0011u);
  socket->retryLookup(failure);
  {
    qo::vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
    EXPECT_EQ(0u, Manager()->pendingCount());
    EXPECT_EQ(0u, Manager()->queryCount());
  }
  socket->disconnect(status);
  socket.reset();
}

// Disconnect needs no manager: it returns 0 and the owner is still told 6 and 7.
TEST_F(ClientSocketTest, ASocketOutlivingTheManagerStillDisconnects) {
  StatusChain status;
  SmartPtr<ClientSocket> socket = make(false, false, status);
  registration.reset();
  owner->clear();
  socket->disconnect(status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ((std::vector<u32>{6, 7}), owner->stateNumbers());
}

// A core whose queries answer at once but whose sockets cannot be made.
class ClientSocketWithCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.ok());
    core = new CoreDouble;
    core->setReady("peer", true);
    core->setLookup("peer", 2, 0, 0x0A000002u, 4000);
    core->socketCreationCode = static_cast<i32>(0x80004005u);
    StatusChain status;
    registration = RegisterLibrary(status);
    ASSERT_TRUE(ClientSocketManager::getInstance()->xtEnabled());
  }
  void TearDown() override {
    // The registration goes first, so the manager and its queries are released while the core they
    // refer to still exists.
    registration.reset();
    core.reset();
  }

  ControllerRoot root;
  SmartPtr<CoreDouble> core;
  SmartPtr<RecordingOwner> owner{new RecordingOwner};
  SmartPtr<qo::vok::IRefCounted> registration;
};

// A failed creation resets the backoff to 1 rather than doubling it, so only the lookup task's
// pace keeps a ready core from being asked again in a tight loop.
TEST_F(ClientSocketWithCoreTest, AFailedCreationRetriesOnTheLookupTaskNotAtOnce) {
  StatusChain status;
  SmartPtr<ClientSocket> socket =
      ClientSocket::create(Info(), OrvelSessionPtr(), owner, false, false, status);
  // Seven states show the whole first round, 0, 1, 2, 6, and the restart 0, 1, 2.
  ASSERT_TRUE(waitUntil([&] { return owner->count(6) >= 1 && owner->stateCount() >= 7; }));
  const auto told = owner->states();
  EXPECT_EQ(6u, told[3].state);
  EXPECT_LT(told[3].code, 0);
  EXPECT_EQ(1u, socket->backoff());
  // The next attempt waits for a timed-out pass of the lookup task.
  ASSERT_TRUE(waitUntil([&] { return owner->count(6) >= 2; }));
  const std::vector<u32> failures = owner->ticksOf(6);
  // An immediate retry would leave almost no ticks between the two failures.
  EXPECT_GE(failures[1] - failures[0], 400u);
  EXPECT_EQ(0u, owner->count(4));
  socket->disconnect(status);
}

// The query is ready but its lookup fails. This counts as a failed lookup, so the backoff goes to
// 2, where a failed creation leaves it at 1. The script is changed before the socket exists
// because the task may ask at any moment afterwards.
TEST_F(ClientSocketWithCoreTest, AnAnswerWithoutAnAllowedProtocolCountsDown) {
  core->setLookup("peer", 2, static_cast<i32>(0x8ABC0011u), 0, 0);
  StatusChain status;
  SmartPtr<ClientSocket> socket =
      ClientSocket::create(Info(), OrvelSessionPtr(), owner, false, false, status);
  ASSERT_TRUE(waitUntil([&] { return owner->count(6) >= 1; }));
  EXPECT_EQ(static_cast<i32>(0x8ABC0011u), owner->states()[3].code);
  EXPECT_EQ(2u, socket->backoff());
  socket->disconnect(status);
}

}  // namespace
}  // namespace socket_test

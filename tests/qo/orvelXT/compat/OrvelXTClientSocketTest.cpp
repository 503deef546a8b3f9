/*
 * Runs ClientSocket over the XT core, with a double in place of the core. The fixture sets up the
 * core's answers, registers the library and, through connectable(), brings a socket to state 4.
 * The tests then play the core by calling state() and receive() on its socket double, partly from
 * other threads, and check the owner's records and the blocks sent. Core state 5 means connected;
 * core state 6 ends the connection, closes the core socket and begins a new lookup, with a new
 * core socket following after a delay. Settings of the double that a background retry may read are
 * changed under its lock.
 */
#include "qo/orvelXT/compat/OrvelXTClientSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CoreDouble.h"
#include "SocketTestSupport.h"
#include "orvel/qmstatic/vardata.h"
#include "qo/orvelXT/compat/BufferingSocketOwner.h"
#include "qo/orvelXT/compat/ClientSocket.h"

namespace socket_test {
namespace {

using qo::orvelXT::ServiceInfo;
using qo::orvelXT::compat::ClientSocket;
using qo::orvelXT::compat::OrvelXTClientSocket;
using qo::orvelXT::compat::RegisterLibrary;
using qo::vok::AutoBuffer;
using qo::vok::SmartPtr;
using qo::vok::StatusChain;

// The one send code that means try again: a non-blocking send parks the block, a blocking send
// tries once more. Other failures are reported.
const i32 kBusy = static_cast<i32>(0x8ABC5004u);

// Number properties are given as doubles here, which hold a 32-bit unsigned value exactly.
VarData Number(double value) {
  VarData v;
  v.setDouble(value);
  return v;
}

// The request transport's setting: no classic protocol, a core whose
// queries answer at once.
class XTSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.ok());
    core = new CoreDouble;
    core->setReady("peer", true);
    core->setLookup("peer", 2, 0, 0x0A000002u, 4000);
    // The keys are 0 for the host address, 1 for the host port, 2 for the peer address and 3 for
    // the peer port. An address is one number: 10 * 16777216 + 5 = 167772165.
    core->properties[0] = Number(167772165.0);  // 10.0.0.5
    core->properties[1] = Number(4660.0);
    // This value is above 2147483647, so it also shows that addresses are not read as signed
    // 32-bit numbers.
    core->properties[2] = Number(3232235778.0);  // 192.168.1.2
    core->properties[3] = Number(80.0);
    StatusChain status;
    registration = RegisterLibrary(status);
  }
  // Taken down in the reverse order of use: the socket first, then the registration, and last the
  // core they both rely on.
  void TearDown() override {
    if (socket) {
      StatusChain status;
      socket->disconnect(status);
      socket.reset();
    }
    registration.reset();
    core.reset();
  }

  void connectable(bool blocking = false) {
    ServiceInfo info = Info();
    // Two different values, so that the test of the connection can tell whether they reach the
    // core unmixed.
    info.extra0 = 10;
    info.extra3 = 13;
    StatusChain status;
    socket = ClientSocket::create(info, OrvelSessionPtr(), owner, blocking, false, status);
    ASSERT_EQ(0, status.code);
    ASSERT_TRUE(waitUntil([&] { return owner->count(4) == 1; }));
    coreSocket = core->socket(0);
    ASSERT_NE(nullptr, coreSocket);
  }
  u32 state() {
    u32 s = 0, changes = 0;
    StatusChain stateStatus, status;
    socket->getStatus(s, stateStatus, changes, status);
    return s;
  }
  ControllerRoot root;
  SmartPtr<CoreDouble> core;
  SmartPtr<RecordingOwner> owner{new RecordingOwner};
  SmartPtr<qo::vok::IRefCounted> registration;
  SmartPtr<ClientSocket> socket;
  // Borrowed from the core double and set by connectable(); after a reconnection it still points
  // to the first socket.
  XTSocketDouble* coreSocket = nullptr;
};

TEST_F(XTSocketTest, ConnectsOverTheCoreAndCarriesData) {
  connectable();
  EXPECT_TRUE(coreSocket->flag);
  EXPECT_EQ(nullptr, coreSocket->session);
  // Address and port are the lookup's answer, while the extra values and the service class come
  // from the caller's ServiceInfo.
  EXPECT_EQ(0x0A000002u, coreSocket->info.address);
  EXPECT_EQ(4000, coreSocket->info.port);
  EXPECT_EQ(10u, coreSocket->info.extra0);
  EXPECT_EQ(13u, coreSocket->info.extra3);
  EXPECT_TRUE(coreSocket->info.serviceClass == qo::vok::WString(u"QO_REQUEST_PROCESSOR"));
  StatusChain status;
  EXPECT_EQ(2, socket->getProtocolType(status));

  coreSocket->state(4, 0);  // ignored
  EXPECT_EQ(4u, state());
  coreSocket->state(5, 0);
  EXPECT_EQ(5u, state());

  // The socket listens on channel 0xDD alone. A block on 0xDC is turned down with a code and does
  // not reach the owner.
  EXPECT_EQ(0, coreSocket->receive(0xDD, "for us"));
  EXPECT_EQ(static_cast<i32>(0x8ABC5005u), coreSocket->receive(0xDC, "not for us"));
  EXPECT_EQ((std::vector<std::string>{"for us"}), owner->received());

  AutoBuffer data = Bytes("out");
  socket->sendNoBlock(data, status);
  EXPECT_EQ(0, status.code);
  const auto sent = coreSocket->sentData();
  ASSERT_EQ(1u, sent.size());
  // Outgoing blocks carry the same channel that incoming ones must have.
  EXPECT_EQ(0xDD, sent[0].channel);
  EXPECT_EQ(0, sent[0].type);
  EXPECT_EQ("out", sent[0].data);
  EXPECT_FALSE(sent[0].retry);
  i32 remaining = -1;
  socket->flushBuffer(remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0, remaining);
}

TEST_F(XTSocketTest, DataWaitsInTheOwnerUntilTheCoreTakesIt) {
  connectable();
  AutoBuffer data = Bytes("early");
  StatusChain status;
  // State 4 is only connecting, but before the first connection a send is accepted and the block
  // kept in the ClientSocket.
  socket->sendNoBlock(data, status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(coreSocket->sentData().empty());
  i32 remaining = -1;
  socket->flushBuffer(remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(5, remaining);  // handed over, parked again: not connected yet

  coreSocket->state(5, 0);
  {
    std::lock_guard<std::mutex> guard(coreSocket->lock);
    // The double answers one send with each code and then goes back to success. The first flush
    // therefore meets busy and leaves the 5 bytes of the block parked, and the second gets rid of
    // them.
    coreSocket->sendCodes = {kBusy};
  }
  socket->flushBuffer(remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(5, remaining);  // the core was busy
  socket->flushBuffer(remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0, remaining);
  const auto sent = coreSocket->sentData();
  // The double records refused sends as well, so the block appears twice although the core took it
  // once.
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("early", sent[1].data);
  // A failure other than busy reaches the caller.
  {
    std::lock_guard<std::mutex> guard(coreSocket->lock);
    coreSocket->sendCodes = {static_cast<i32>(0x80004005u)};
  }
  AutoBuffer more = Bytes("more");
  socket->sendNoBlock(more, status);
  EXPECT_EQ(static_cast<i32>(0x80004005u), status.code);
}

TEST_F(XTSocketTest, ABusyBlockingSendIsTriedOnceMoreWithRetry) {
  connectable(true);
  coreSocket->state(5, 0);
  // An empty list means that the core takes the block at once. Busy once gives a second try that
  // succeeds; busy twice gives up after the second try and returns busy; another failure is not
  // retried.
  const struct {
    std::vector<i32> codes;
    i32 result;
    size_t tries;
  } cases[] = {{{}, 0, 1}, {{kBusy}, 0, 2}, {{kBusy, kBusy}, kBusy, 2},
               {{static_cast<i32>(0x80004005u)}, static_cast<i32>(0x80004005u), 1}};
  for (const auto& c : cases) {
    {
      std::lock_guard<std::mutex> guard(coreSocket->lock);
      // The socket is the same for all rows, so the record of the row before must go for the
      // counts to hold.
      coreSocket->sent.clear();
      coreSocket->sendCodes = c.codes;
    }
    AutoBuffer data = Bytes("b");
    StatusChain status;
    socket->send(qo::vok::BufferWrapper(data), true, status);
    EXPECT_EQ(c.result, status.code);
    const auto sent = coreSocket->sentData();
    ASSERT_EQ(c.tries, sent.size());
    EXPECT_FALSE(sent[0].retry);
    // Only the second try carries the retry flag.
    if (c.tries == 2) {
      EXPECT_TRUE(sent[1].retry);
    }
  }
  StatusChain status;
  socket->flushUnsentData(status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, coreSocket->flushes.load());
}

TEST_F(XTSocketTest, AWaitThatRunsOutWhileConnectingIsATimeout) {
  connectable(true);
  const i32 kTimedOut = static_cast<i32>(0x8ABC7003u);
  StatusChain status;
  // The core socket exists but has not reported state 5, so the wait can only run out.
  socket->waitUntilConnected(5, status);
  EXPECT_EQ(kTimedOut, status.code);
  AutoBuffer data = Bytes("kept");
  // A send with a limit waits for the connection in the same way. When it times out the block is
  // dropped, not parked: further down exactly one block reaches the core.
  socket->send(qo::vok::BufferWrapper(data), true, 5, status);
  EXPECT_EQ(kTimedOut, status.code);
  EXPECT_TRUE(coreSocket->sentData().empty());

  // The core connects on its own task while the caller waits.
  std::thread core([&] {
    // Gives the wait below time to begin, so that it is woken by the state rather than finding it
    // already set.
    taskDelay(20);
    coreSocket->state(5, 0);
  });
  socket->waitUntilConnected(kLongWait, status);
  core.join();
  EXPECT_EQ(0, status.code);
  socket->send(qo::vok::BufferWrapper(data), true, 5, status);
  EXPECT_EQ(0, status.code);
  ASSERT_EQ(1u, coreSocket->sentData().size());
  EXPECT_EQ("kept", coreSocket->sentData()[0].data);
}

TEST_F(XTSocketTest, AnUnreachablePeerStartsANewLookup) {
  connectable();
  coreSocket->state(5, 0);
  owner->clear();
  // The core's code for an unreachable peer is translated: 0x8ABC5003 goes in, and the owner and
  // the next flush see 0x8ABC0010.
  coreSocket->state(6, static_cast<i32>(0x8ABC5003u));
  const auto told = owner->states();
  // The loss and the restarted lookup are reported before the core's callback returns.
  ASSERT_GE(told.size(), 4u);
  EXPECT_EQ(6u, told[0].state);
  EXPECT_EQ(static_cast<i32>(0x8ABC0010u), told[0].code);
  EXPECT_EQ((std::vector<u32>{6, 0, 1, 2}), owner->stateNumbers());
  EXPECT_TRUE(coreSocket->closed);
  StatusChain status;
  i32 remaining = 5;
  socket->flushBuffer(remaining, status);
  EXPECT_EQ(static_cast<i32>(0x8ABC0010u), status.code);
  EXPECT_EQ(0, remaining);
  // The new core socket comes after a lookup pass, not at once.
  ASSERT_TRUE(waitUntil([&] { return owner->count(4) == 1; }));
  EXPECT_GE(owner->ticksOf(4)[0] - owner->ticksOf(6)[0], 400u);
  EXPECT_EQ(2u, core->socketCount());
  // The first core socket is no longer heard.
  owner->clear();
  coreSocket->state(5, 0);
  // A closed socket still answers 0 to the core and drops the data without a word to the owner.
  EXPECT_EQ(0, coreSocket->receive(0xDD, "late"));
  EXPECT_TRUE(owner->states().empty());
  EXPECT_TRUE(owner->received().empty());
}

// The core's callbacks come on its own tasks; so do they here.
void OnCoreTask(XTSocketDouble* s, u32 state, i32 code) {
  std::thread task([=] { s->state(state, code); });
  task.join();
}

TEST_F(XTSocketTest, AReconnectionThatFailsAtOnceIsRetriedWithinALookupPass) {
  connectable();
  coreSocket->state(5, 0);
  {
    std::lock_guard<std::mutex> guard(core->lock);
    // Set before the loss, so that the first attempt to reconnect already fails.
    core->socketCreationCode = static_cast<i32>(0x8ABC5100u);
  }
  owner->clear();
  OnCoreTask(coreSocket, 6, static_cast<i32>(0x8ABC5003u));
  // The loss, the failed creation one pass later, and its retry one more.
  ASSERT_TRUE(waitUntil([&] { return owner->count(6) >= 3; }, 3000));
  const std::vector<u32> failures = owner->ticksOf(6);
  // The gap is also required after a failure that comes at once; without it, creation and failure
  // would follow each other in a tight loop.
  EXPECT_GE(failures[1] - failures[0], 400u);
  EXPECT_GE(failures[2] - failures[1], 400u);
}

TEST_F(XTSocketTest, ATargetThatKeepsRefusingIsRetriedWithTheBackoff) {
  std::atomic<bool> stop(false);
  // A core that refuses each connection as soon as its socket exists.
  std::thread refuser([&] {
    // Counts the sockets already refused, so that each one gets state 6 just once.
    size_t seen = 0;
    while (!stop) {
      for (const size_t made = core->socketCount(); seen < made; ++seen) {
        core->socket(seen)->state(6, static_cast<i32>(0x8ABC5003u));
      }
      taskDelay(1);
    }
  });
  StatusChain status;
  // Created here and not through connectable(), which waits for a count of exactly one state 4 and
  // could miss it while the refuser is at work.
  socket = ClientSocket::create(Info(), OrvelSessionPtr(), owner, false, false, status);
  // The result is kept rather than asserted at once: the thread must be stopped and joined first,
  // because leaving the test with a running std::thread would end the whole program.
  const bool three = waitUntil([&] { return core->socketCount() >= 3; }, 5000);
  stop = true;
  refuser.join();
  ASSERT_TRUE(three);
  const std::vector<u32> attempts = owner->ticksOf(4);
  ASSERT_GE(attempts.size(), 3u);
  // The waits have to grow from one attempt to the next: at least 400 ticks before the second and
  // at least 900 before the third.
  EXPECT_GE(attempts[1] - attempts[0], 400u);   // one pass
  EXPECT_GE(attempts[2] - attempts[1], 900u);   // two
  EXPECT_GE(socket->backoff(), 4u);
}

TEST_F(XTSocketTest, AParkedBlockTheCoreRefusesEndsTheConnection) {
  connectable();
  coreSocket->state(5, 0);
  {
    std::lock_guard<std::mutex> guard(coreSocket->lock);
    // The first code parks the block at the send, the second refuses it at the flush.
    coreSocket->sendCodes = {kBusy, static_cast<i32>(0x80004005u)};
  }
  AutoBuffer data = Bytes("parked");
  StatusChain status;
  socket->sendNoBlock(data, status);
  // The send has already reported success, so the later refusal cannot be returned from it. It
  // ends the connection instead, or a gap in the stream would go unnoticed.
  EXPECT_EQ(0, status.code);
  // Cleared so that the first report below is the one made during the flush.
  owner->clear();
  i32 remaining = -1;
  socket->flushBuffer(remaining, status);
  EXPECT_LT(status.code, 0);
  ASSERT_GE(owner->stateCount(), 1u);
  EXPECT_EQ(6u, owner->states()[0].state);
  EXPECT_EQ(static_cast<i32>(0x80004005u), owner->states()[0].code);
  // The block is gone with the connection, and the poller hears of it.
  socket->flushBuffer(remaining, status);
  EXPECT_EQ(kNotConnected, status.code);
  EXPECT_EQ(0, remaining);
}

TEST_F(XTSocketTest, AfterALossNothingIsParkedUntilTheNextConnection) {
  connectable();
  coreSocket->state(5, 0);
  OnCoreTask(coreSocket, 6, static_cast<i32>(0x8ABC5003u));
  AutoBuffer late = Bytes("late");
  StatusChain status;
  // Before the first connection this block would have been kept. After a loss it is refused, as it
  // would otherwise open a new connection with the remains of an old exchange.
  socket->sendNoBlock(late, status);
  EXPECT_EQ(kNotConnected, status.code);
  // The owner was not cleared, so the second state 4 is that of the new core socket.
  ASSERT_TRUE(waitUntil([&] { return owner->count(4) == 2; }));
  socket->sendNoBlock(late, status);  // connecting is not connected
  EXPECT_EQ(kNotConnected, status.code);
  XTSocketDouble* next = core->socket(1);
  OnCoreTask(next, 5, 0);
  i32 remaining = -1;
  socket->flushBuffer(remaining, status);  // the loss, told once
  socket->flushBuffer(remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0, remaining);
  // Neither of the two refused sends may turn up on the new connection.
  EXPECT_TRUE(next->sentData().empty());
  AutoBuffer fresh = Bytes("fresh");
  socket->sendNoBlock(fresh, status);
  EXPECT_EQ(0, status.code);
  ASSERT_EQ(1u, next->sentData().size());
  EXPECT_EQ("fresh", next->sentData()[0].data);
}

// Sends from another task as soon as it is told of a connection after the
// first, as a writer that polls the socket may.
class SendingOnReconnectOwner : public RecordingOwner {
 public:
  void status(u32 state, const StatusChain& stateStatus, StatusChain& status) override {
    RecordingOwner::status(state, stateStatus, status);
    // The order of the conditions matters: the counter rises for state 5 alone, and the first
    // connection is passed over.
    if (state != 5 || ++connections_ < 2 || socket == nullptr) return;
    // The sender is joined inside the callback, so the send has to finish while the socket is
    // still reporting. If the report were made under a lock that the send needs, this would not
    // return.
    std::thread sender([this] {
      AutoBuffer data = Bytes("at once");
      StatusChain sent;
      socket->sendNoBlock(data, sent);
      code = sent.code;
    });
    sender.join();
  }
  // Borrowed, and set by the test only once connectable() has created the socket.
  ClientSocket* socket = nullptr;
  // Starts at 1, so that a send that did not happen cannot pass for success, which is 0.
  std::atomic<i32> code{1};

 private:
  int connections_ = 0;
};

// Once the owner hears of the new connection, the socket takes data: the
// refusal after a loss has ended by then.
TEST_F(XTSocketTest, ASendAsSoonAsAReconnectionIsToldIsTaken) {
  // A plain pointer is kept beside the fixture's owner, whose type does not show the added
  // members.
  SendingOnReconnectOwner* sending = new SendingOnReconnectOwner;
  // Replaced before connectable(), which passes the owner to the new socket.
  owner = SmartPtr<RecordingOwner>(sending);
  connectable();
  sending->socket = socket.get();
  coreSocket->state(5, 0);
  OnCoreTask(coreSocket, 6, static_cast<i32>(0x8ABC5003u));
  ASSERT_TRUE(waitUntil([&] { return owner->count(4) == 2; }));
  OnCoreTask(core->socket(1), 5, 0);
  EXPECT_EQ(0, sending->code.load());
}

TEST_F(XTSocketTest, AQueryWhoseCorePartFailedIsMadeAgain) {
  {
    std::lock_guard<std::mutex> guard(core->lock);
    // The lookup itself cannot begin, since the core refuses to create its part of the query. This
    // must end in state 6 like a failed connection.
    core->queryCreationCode = static_cast<i32>(0x8ABC5100u);
  }
  StatusChain status;
  socket = ClientSocket::create(Info(), OrvelSessionPtr(), owner, false, false, status);
  ASSERT_TRUE(waitUntil([&] { return owner->count(6) >= 1; }, 3000));
  EXPECT_LT(owner->states()[3].code, 0);
  {
    std::lock_guard<std::mutex> guard(core->lock);
    core->queryCreationCode = 0;
  }
  // State 4 needs a working query, so the failed one must have been replaced by a new one.
  EXPECT_TRUE(waitUntil([&] { return owner->count(4) == 1; }, 5000));
}

TEST_F(XTSocketTest, CoreObjectsKeepTheCoreLoadedUntilTheyGo) {
  connectable();
  coreSocket->state(5, 0);
  // A socket to a host that does not answer stays pending with its query.
  core->setReady("silent", false, static_cast<i32>(0x8ABC0010u));
  SmartPtr<RecordingOwner> other(new RecordingOwner);
  StatusChain status;
  SmartPtr<ClientSocket> waiting =
      ClientSocket::create(Info(u"silent"), OrvelSessionPtr(), other, false, false, status);
  // One query for each of the two sockets, the pending one included.
  ASSERT_EQ(2, core->liveQueries());
  // Given up while both sockets still exist, the opposite of the order in TearDown.
  registration.reset();
  // The pending socket's query went with the manager; the connected
  // socket's query and core socket keep the core and the wake event.
  EXPECT_EQ(1, core->liveQueries());
  EXPECT_EQ(1, platform::orvel::xtCoreLoads());
  // The wake event must still be valid here although the manager is gone, because the connected
  // socket's query refers to it.
  core->signalEvents();
  socket->disconnect(status);
  // This was the last holder: with it go the query, the event and the loaded core.
  socket.reset();
  EXPECT_EQ(0, core->liveQueries());
  EXPECT_EQ(0, core->eventCount());
  EXPECT_EQ(0, platform::orvel::xtCoreLoads());
  // The pending socket outlives the core, so its disconnect must get by without it.
  waiting->disconnect(status);
}

TEST_F(XTSocketTest, AddressesAndPortsFromTheCoresProperties) {
  connectable();
  StatusChain status;
  EXPECT_EQ(0x0A000005u, socket->getHostIP32(status));
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(4660, socket->getHostPort(status));
  EXPECT_EQ(0xC0A80102u, socket->getPeerIP32(status));
  EXPECT_EQ(80, socket->getPeerPort(status));
  qo::vok::osdep::IPAddress address;
  socket->getPeerIP(address, status);
  EXPECT_EQ(0, status.code);
  ASSERT_EQ(qo::vok::osdep::IPAddress::k_IPv4, address.family());
  EXPECT_EQ(192, address.bytes()[0]);
  EXPECT_EQ(2, address.bytes()[3]);
  {
    std::lock_guard<std::mutex> guard(coreSocket->lock);
    // A property that the core does not have gives 0 together with an error, which tells it apart
    // from a real value of 0.
    coreSocket->properties.erase(3);
  }
  EXPECT_EQ(0, socket->getPeerPort(status));
  EXPECT_EQ(static_cast<i32>(0x8ABC0010u), status.code);
}

TEST_F(XTSocketTest, ThirtyTwoBitNumberPropertiesAreReadAsTheyAre) {
  connectable();
  {
    std::lock_guard<std::mutex> guard(coreSocket->lock);
    // The fixture stores these as doubles; setU32 changes the type as well as the value, and the
    // results must be the same.
    coreSocket->properties[0].setU32(0x0A000005u);
    coreSocket->properties[1].setU32(4660);
    coreSocket->properties[2].setU32(0xC0A80102u);
    coreSocket->properties[3].setU32(80);
  }
  StatusChain status;
  EXPECT_EQ(0x0A000005u, socket->getHostIP32(status));
  EXPECT_EQ(4660, socket->getHostPort(status));
  EXPECT_EQ(0xC0A80102u, socket->getPeerIP32(status));
  EXPECT_EQ(80, socket->getPeerPort(status));
  EXPECT_EQ(0, status.code);
}

TEST_F(XTSocketTest, DisconnectClosesTheCoreSocketAndSilencesIt) {
  connectable();
  coreSocket->state(5, 0);
  StatusChain status;
  socket->disconnect(status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(coreSocket->closed);
  owner->clear();
  // If it were still heard, state 6 would report a loss and start a new lookup.
  coreSocket->state(6, 0);
  EXPECT_EQ(0, coreSocket->receive(0xDD, "late"));
  EXPECT_TRUE(owner->states().empty());
  EXPECT_TRUE(owner->received().empty());
}

TEST_F(XTSocketTest, TheProtocolSocketItself) {
  connectable();
  // The reference keeps the protocol socket alive while the plain pointer below is in use.
  SmartPtr<qo::orvelXT::compat::IClientSocketNoBlock> held = socket->getProtocolSocket();
  auto* xt = dynamic_cast<OrvelXTClientSocket*>(held.get());
  ASSERT_NE(nullptr, xt);
  StatusChain status;
  EXPECT_EQ(nullptr, xt->getOwner(status).get());
  EXPECT_EQ(static_cast<i32>(0x8ABC700Eu), status.code);
  EXPECT_EQ(2, xt->getProtocolType(status));
  EXPECT_EQ(0, status.code);
  i32 remaining = 9;
  // The protocol socket keeps no unsent data itself, so it reports 0; parked blocks belong to the
  // ClientSocket above it.
  xt->flushBuffer(remaining, status);
  EXPECT_EQ(0, remaining);
  EXPECT_EQ(0, status.code);
  // Operations it does not serve leave the caller's values.
  u32 state = 77, changes = 78;
  StatusChain stateStatus, untouched;
  untouched.code = 5;
  xt->getStatus(state, stateStatus, changes, untouched);
  xt->waitUntilConnected(1, untouched);
  AutoBuffer data = Bytes("x");
  // The form with a time limit is not served at this level: the block does not reach the core and
  // the status stays at 5.
  xt->send(qo::vok::BufferWrapper(data), false, 10, untouched);
  EXPECT_EQ(77u, state);
  EXPECT_EQ(78u, changes);
  EXPECT_EQ(5, untouched.code);
  EXPECT_TRUE(coreSocket->sentData().empty());
  StatusChain token;
  // A change to no token at all is accepted without an error.
  xt->adapter()->onAccessTokenChange(SmartPtr<qo::security::IAccessToken>(), token);
  EXPECT_EQ(0, token.code);
}

TEST_F(XTSocketTest, AFailedCoreSocketGivesStateSix) {
  core->socketCreationCode = static_cast<i32>(0x8ABC5100u);
  StatusChain status;
  socket = ClientSocket::create(Info(), OrvelSessionPtr(), owner, false, false, status);
  ASSERT_TRUE(waitUntil([&] { return owner->count(6) >= 1; }));
  // Reports 0, 1 and 2 of the lookup come first, so the failure stands at index 3 with the core's
  // code untranslated.
  EXPECT_EQ(static_cast<i32>(0x8ABC5100u), owner->states()[3].code);
}

TEST_F(XTSocketTest, ACoreSocketHandedBackWithAFailureIsClosedAndNotHeard) {
  core->socketCreationCode = static_cast<i32>(0x8ABC5100u);
  // The core now hands over a socket along with the error, and that socket must be closed without
  // being used.
  core->handBackOnFailure = true;
  StatusChain status;
  socket = ClientSocket::create(Info(), OrvelSessionPtr(), owner, false, false, status);
  ASSERT_TRUE(waitUntil([&] { return owner->count(6) >= 1; }));
  XTSocketDouble* refused = core->socket(0);
  ASSERT_NE(nullptr, refused);
  EXPECT_TRUE(refused->closed);
  {
    std::lock_guard<std::mutex> guard(core->lock);
    core->socketCreationCode = 0;
  }
  ASSERT_TRUE(waitUntil([&] { return owner->count(4) == 1; }));
  // Taken after the retry has reported state 4, so that an increase could only come from the
  // refused socket.
  const size_t told = owner->stateCount();
  // The core's late callbacks of the refused socket, on its own task.
  std::thread late([&] {
    refused->receive(0xDD, "late");
    refused->state(6, static_cast<i32>(0x8ABC5003u));
  });
  late.join();
  EXPECT_EQ(told, owner->stateCount());
  EXPECT_TRUE(owner->received().empty());
  EXPECT_EQ(4u, state());
  // Hearing the refused socket's state 6 would have closed this one, its successor.
  EXPECT_FALSE(core->socket(1)->closed);
}

TEST_F(XTSocketTest, TheTransportsOwnerGetsTheBytes) {
  // The owner gets a pointer to this lock, so it is declared first and thus destroyed last.
  qo::vok::osdep::CriticalSection lock;
  SmartPtr<qo::orvelXT::compat::BufferingSocketOwner> buffering(
      new qo::orvelXT::compat::BufferingSocketOwner(&lock));
  StatusChain status;
  SmartPtr<qo::orvelXT::compat::IClientSocketNoBlock> client =
      qo::orvelXT::compat::NewClientSocketNoBlock(Info(), OrvelSessionPtr(), buffering, false,
                                                  status);
  ASSERT_NE(nullptr, client.get());
  ASSERT_TRUE(waitUntil([&] { return core->socketCount() == 1; }));
  XTSocketDouble* made = core->socket(0);
  made->state(5, 0);
  // Both blocks arrive before either is taken. They must come out one per call and in order, not
  // joined into one.
  made->receive(0xDD, "one");
  made->receive(0xDD, "two");
  AutoBuffer out;
  buffering->takeReceived(out, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ("one", std::string(reinterpret_cast<const char*>(out.data()), out.size()));
  // The same buffer is used again, and the second block replaces the first rather than being added
  // to it.
  buffering->takeReceived(out, status);
  EXPECT_EQ("two", std::string(reinterpret_cast<const char*>(out.data()), out.size()));
  // Disconnected while the owner and its lock still exist, before the locals are destroyed.
  client->disconnect(status);
}

}  // namespace
}  // namespace socket_test

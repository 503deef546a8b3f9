/*
 * Runs ClientSocket over the classic protocol, with a double in place of the classic library. The
 * fixture switches XT off and installs the library file, and connectable() then brings a socket to
 * state 4. From there the tests play the library: they call status() and receive() on the double
 * and look at what the recording owner was told. A library status of 4 becomes state 5, connected,
 * while a library status of 5 becomes state 6 and starts a new lookup. The last two tests leave
 * the sockets out and cover the start and stop of the library by OrvelManager.
 */
#include "qo/orvelXT/compat/OrvelClientSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ClassicDouble.h"
#include "SocketTestSupport.h"
#include "qo/orvelXT/compat/BufferingSocketOwner.h"
#include "qo/orvelXT/compat/ClientSocket.h"
#include "qo/orvelXT/compat/OrvelManager.h"
#include "vexo/vexo_host_end.h"

namespace socket_test {
namespace {

using qo::orvelXT::compat::ClientSocket;
using qo::orvelXT::compat::OrvelClientSocket;
using qo::orvelXT::compat::RegisterLibrary;
using qo::vok::AutoBuffer;
using qo::vok::SmartPtr;
using qo::vok::StatusChain;

// The classic protocol only, with a query that answers at once.
class ClassicSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.ok());
    // Configuration, library file and lookup answers are in place before RegisterLibrary, so the
    // first lookup of a test already meets them.
    root.writeConfig("[orvel]\nGlobal.DisableOrvelXT=True\n");
    root.installClassicLibrary();
    classic.setReady("peer", true);
    classic.setLookup("peer", 1, 0x0A000001u, 3000);
    // Property values are raw bytes with the high byte first: 0A 00 00 05 is read as 0x0A000005.
    // The explicit length is needed because the text contains zero bytes, which would otherwise
    // end it.
    classic.properties["HOST_IP_ADDRESS"] = std::string("\x0A\x00\x00\x05", 4);
    classic.properties["HOST_UDP_PORT"] = std::string("\x12\x34", 2);
    classic.properties["PEER_IP_ADDRESS"] = std::string("\xC0\xA8\x01\x02", 4);
    classic.properties["PEER_UDP_PORT"] = std::string("\x0B", 1);  // too short
    StatusChain status;
    registration = RegisterLibrary(status);
  }
  // The order matters: the socket is disconnected and released while the library is still
  // registered, and the registration goes last.
  void TearDown() override {
    if (socket) {
      StatusChain status;
      socket->disconnect(status);
      socket.reset();
    }
    registration.reset();
  }

  // Made, looked up and with its classic socket created (state 4).
  void connectable(bool blocking) {
    StatusChain status;
    socket = ClientSocket::create(Info(), OrvelSessionPtr(), owner, blocking, true, status);
    ASSERT_EQ(0, status.code);
    // State 4 is reported some time after create() returns, hence the wait; asking for the classic
    // socket before it could find none.
    ASSERT_TRUE(waitUntil([&] { return owner->count(4) == 1; }));
    library = classic.socket(0);
    ASSERT_NE(nullptr, library);
  }
  u32 state() {
    // Both values start at 0, so a getStatus() that wrote nothing would show up as state 0.
    u32 s = 0, changes = 0;
    StatusChain stateStatus, status;
    socket->getStatus(s, stateStatus, changes, status);
    return s;
  }

  ControllerRoot root;
  ClassicLibraryDouble classic;
  SmartPtr<RecordingOwner> owner{new RecordingOwner};
  SmartPtr<qo::vok::IRefCounted> registration;
  SmartPtr<ClientSocket> socket;
  // Borrowed from the double and set by connectable(); a test that creates its own socket has to
  // fetch it itself.
  ClassicSocketDouble* library = nullptr;
};

TEST_F(ClassicSocketTest, ConnectsAndCarriesData) {
  connectable(false);
  EXPECT_EQ("peer", classic.lastHost);
  EXPECT_EQ("VEXO_OrvelRequestProcessor", classic.lastService);
  EXPECT_EQ("QO_REQUEST_PROCESSOR", classic.lastClass);
  EXPECT_FALSE(classic.blockingMade);
  EXPECT_EQ(3000, socket->serviceInfo().port);
  StatusChain status;
  EXPECT_EQ(1, socket->getProtocolType(status));
  EXPECT_EQ(4u, state());

  library->status(3, 0);  // ignored
  EXPECT_EQ(4u, state());
  // Status 4 is the library's word for connected. The owner sees it as state 5, with the library's
  // code passed on unchanged.
  library->status(4, 0x1234);
  EXPECT_EQ(5u, state());
  const auto told = owner->states();
  EXPECT_EQ(5u, told.back().state);
  EXPECT_EQ(0x1234, told.back().code);

  library->receive("from peer");
  EXPECT_EQ((std::vector<std::string>{"from peer"}), owner->received());

  AutoBuffer data = Bytes("to peer");
  socket->sendNoBlock(data, status);
  EXPECT_EQ(0, status.code);
  // The double reports 3 bytes as still unsent, and flushBuffer() must hand on that number; the
  // block itself was sent once and is not sent again by the flush.
  library->remaining = 3;
  i32 remaining = -1;
  socket->flushBuffer(remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(3, remaining);
  EXPECT_EQ((std::vector<std::string>{"to peer"}), library->sentData());
  // A negative result of the library's send becomes the caller's status code.
  library->sendResult = static_cast<i32>(0x80004005u);
  socket->sendNoBlock(data, status);
  EXPECT_EQ(static_cast<i32>(0x80004005u), status.code);
}

TEST_F(ClassicSocketTest, KeptDataGoesOutWithTheNextFlush) {
  // While the query is unanswered there is no classic socket to send through. The send still
  // succeeds, because the block is kept in the ClientSocket.
  classic.setReady("peer", false, 0);
  StatusChain status;
  socket = ClientSocket::create(Info(), OrvelSessionPtr(), owner, false, true, status);
  AutoBuffer data = Bytes("early");
  socket->sendNoBlock(data, status);
  EXPECT_EQ(0, status.code);
  classic.setReady("peer", true);
  ASSERT_TRUE(waitUntil([&] { return owner->count(4) == 1; }));
  library = classic.socket(0);
  // Creating the classic socket does not by itself push out the kept block; the flush below does.
  // No status 4 is needed first, since the classic socket takes data before it is connected.
  EXPECT_TRUE(library->sentData().empty());
  i32 remaining = -1;
  socket->flushBuffer(remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0, remaining);
  EXPECT_EQ((std::vector<std::string>{"early"}), library->sentData());
}

TEST_F(ClassicSocketTest, ALostConnectionStartsANewLookup) {
  connectable(false);
  library->status(4, 0);
  // Cleared so that the reports below are just those caused by the loss.
  owner->clear();
  library->status(5, 0x80004005u);
  // 6 with the library's code, a new lookup, and (the query being ready) a
  // new classic socket after a lookup pass.
  const auto told = owner->states();
  // The four reports are complete when the library's callback returns, so no wait is needed here.
  // The new classic socket, state 4, is not among them.
  ASSERT_EQ(4u, told.size());
  EXPECT_EQ(6u, told[0].state);
  EXPECT_EQ(static_cast<i32>(0x80004005u), told[0].code);
  EXPECT_EQ((std::vector<u32>{6, 0, 1, 2}), owner->stateNumbers());
  EXPECT_TRUE(library->closed);
  EXPECT_EQ(1u, socket->backoff());
  ASSERT_TRUE(waitUntil([&] { return owner->count(4) == 1; }));
  // At least 400 ticks must lie between the loss and the new socket, so a peer that drops
  // connections is not called again at once.
  EXPECT_GE(owner->ticksOf(4)[0] - owner->ticksOf(6)[0], 400u);
  EXPECT_EQ(2u, classic.socketCount());

  // The poller learns once that data went with the connection.
  StatusChain status;
  // Starts at 9 to show that flushBuffer() writes 0 even when it reports an error.
  i32 remaining = 9;
  socket->flushBuffer(remaining, status);
  EXPECT_EQ(kNotConnected, status.code);
  EXPECT_EQ(0, remaining);
  socket->flushBuffer(remaining, status);
  EXPECT_EQ(0, status.code);

  // The old socket's late callbacks change nothing.
  owner->clear();
  library->status(4, 0);
  library->receive("late");
  EXPECT_TRUE(owner->states().empty());
  EXPECT_TRUE(owner->received().empty());
}

TEST_F(ClassicSocketTest, AfterDisconnectTheLibraryIsNotHeard) {
  connectable(false);
  StatusChain status;
  // TearDown disconnects the same socket once more, so a second disconnect must be harmless.
  socket->disconnect(status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(library->closed);
  owner->clear();
  // Had the socket still been listening, 4 would have reported a connection and 5 would have
  // started a new lookup.
  library->status(4, 0);
  library->status(5, 0);
  library->receive("late");
  EXPECT_TRUE(owner->states().empty());
  EXPECT_TRUE(owner->received().empty());
}

TEST_F(ClassicSocketTest, AddressesAndPortsFromTheLibrarysProperties) {
  connectable(false);
  StatusChain status;
  EXPECT_EQ(0x0A000005u, socket->getHostIP32(status));
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0x1234, socket->getHostPort(status));
  EXPECT_EQ(0, status.code);
  qo::vok::osdep::IPAddress address;
  socket->getPeerIP(address, status);
  EXPECT_EQ(0, status.code);
  ASSERT_EQ(qo::vok::osdep::IPAddress::k_IPv4, address.family());
  EXPECT_EQ(192, address.bytes()[0]);
  EXPECT_EQ(168, address.bytes()[1]);
  EXPECT_EQ(1, address.bytes()[2]);
  EXPECT_EQ(2, address.bytes()[3]);
  // Too short a value counts as missing.
  EXPECT_EQ(0, socket->getPeerPort(status));
  EXPECT_EQ(kNotConnected, status.code);
  {
    std::lock_guard<std::mutex> guard(library->lock);
    library->properties.erase("HOST_IP_ADDRESS");
  }
  // A failed read must leave the address as constructed, with family k_None, and not half filled.
  qo::vok::osdep::IPAddress untouched;
  socket->getHostIP(untouched, status);
  EXPECT_EQ(kNotConnected, status.code);
  EXPECT_EQ(qo::vok::osdep::IPAddress::k_None, untouched.family());
}

TEST_F(ClassicSocketTest, TheReceiverInterface) {
  connectable(false);
  IOrvelSocketReceiver* receiver = library->receiver;
  OrvelClientSocket* classicSocket = dynamic_cast<OrvelClientSocket*>(receiver);
  ASSERT_NE(nullptr, classicSocket);
  void* out = nullptr;
  EXPECT_EQ(0, receiver->QueryInterface(IID_IORVELSOCKETRECEIVER, &out));
  EXPECT_EQ(static_cast<void*>(receiver), out);
  // The query above took one reference and this AddRef another, so the Release that follows must
  // return exactly one less.
  const uint32_t afterQuery = receiver->AddRef();
  EXPECT_EQ(afterQuery - 1, receiver->Release());
  receiver->Release();  // the query's
  void* unknown = nullptr;
  EXPECT_EQ(0, receiver->QueryInterface(IID_IUnknown, &unknown));
  receiver->Release();
  // The preset 1 shows that a refused query writes nothing to the out pointer, neither an
  // interface nor null.
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(static_cast<i32>(0x80004002u), receiver->QueryInterface(IID_IuxAssembly, &other));
  EXPECT_EQ(reinterpret_cast<void*>(0x1), other);

  StatusChain status;
  EXPECT_EQ(nullptr, classicSocket->getOwner(status).get());
  EXPECT_EQ(static_cast<i32>(0x8ABC700Eu), status.code);
  // Operations it does not serve leave the caller's values.
  u32 state = 77, changes = 78;
  StatusChain stateStatus, untouched;
  // A status that starts at 5 makes it visible if a call resets or overwrites it.
  untouched.code = 5;
  classicSocket->getStatus(state, stateStatus, changes, untouched);
  classicSocket->waitUntilConnected(1, untouched);
  EXPECT_EQ(77u, state);
  EXPECT_EQ(5, untouched.code);
}

TEST_F(ClassicSocketTest, BlockingSendsGiveUpTheOwnersLock) {
  connectable(true);
  EXPECT_TRUE(classic.blockingMade);
  library->status(4, 0);
  StatusChain status;
  // The connection already stands, so even a wait without limit returns at once.
  socket->waitUntilConnected(0xFFFFFFFFu, status);
  EXPECT_EQ(0, status.code);

  // While the library's send blocks, its receive task still gets through.
  library->holdSend = true;
  std::atomic<bool> delivered(false);
  ClassicSocketDouble* lib = library;
  RecordingOwner* own = owner.get();
  // taskSpawn() takes a plain function pointer, so the lambda captures nothing and gets its three
  // pointers through the integer arguments.
  auto body = [](_Vx_usr_arg_t l, _Vx_usr_arg_t o, _Vx_usr_arg_t d, _Vx_usr_arg_t, _Vx_usr_arg_t,
                 _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                 _Vx_usr_arg_t) -> int {
    auto* library = reinterpret_cast<ClassicSocketDouble*>(l);
    // The double records the block before it starts to block, so recorded data means that the send
    // is under way.
    waitUntil([&] { return !library->sentData().empty(); });
    library->receive("during send");
    *reinterpret_cast<std::atomic<bool>*>(d) =
        reinterpret_cast<RecordingOwner*>(o)->received().size() == 1;
    // Cleared last: once the send returns, the test reads delivered and may leave the scope it
    // lives in.
    library->holdSend = false;
    return 0;
  };
  ASSERT_NE(ERROR, taskSpawn("tLibrary", 100, 0, 32768, body, reinterpret_cast<_Vx_usr_arg_t>(lib),
                             reinterpret_cast<_Vx_usr_arg_t>(own),
                             reinterpret_cast<_Vx_usr_arg_t>(&delivered), 0, 0, 0, 0, 0, 0, 0));
  AutoBuffer data = Bytes("blocking");
  // A positive result is not an error and reaches the caller as it is: 17 comes back in the status
  // code.
  library->sendResult = 17;
  socket->send(qo::vok::BufferWrapper(data), false, status);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(17, status.code);
  // A send without a time limit asks the library to wait forever, which is 0xFFFFFFFF here.
  EXPECT_EQ(0xFFFFFFFFu, library->sendTimeout);
  socket->flushUnsentData(status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, library->flushes.load());
}

TEST_F(ClassicSocketTest, AFailedOpenGivesStateSixAndALaterRetry) {
  classic.socketCode = static_cast<i32>(0x8ABC0123u);
  StatusChain status;
  socket = ClientSocket::create(Info(), OrvelSessionPtr(), owner, false, true, status);
  ASSERT_TRUE(waitUntil([&] { return owner->count(6) >= 1; }));
  // The failure is the fourth report, after 0, 1 and 2 of the lookup.
  EXPECT_EQ(static_cast<i32>(0x8ABC0123u), owner->states()[3].code);
  ASSERT_TRUE(waitUntil([&] { return owner->count(6) >= 2; }));
  const std::vector<u32> failures = owner->ticksOf(6);
  EXPECT_GE(failures[1] - failures[0], 400u);
  // A lower bound, since further retries may already have run by the time this is read.
  EXPECT_GE(classic.attempts(), 2);
  EXPECT_EQ(0u, owner->count(4));
}

TEST_F(ClassicSocketTest, ASocketHandedBackWithAFailureIsClosedAndNotHeard) {
  classic.socketCode = static_cast<i32>(0x8ABC0123u);
  // The library now returns an error and a socket together. The socket must not be adopted, but it
  // has to be closed and its receiver silenced.
  classic.handBackOnFailure = true;
  StatusChain status;
  socket = ClientSocket::create(Info(), OrvelSessionPtr(), owner, false, true, status);
  ASSERT_TRUE(waitUntil([&] { return owner->count(6) >= 1; }));
  ClassicSocketDouble* refused = classic.socket(0);
  ASSERT_NE(nullptr, refused);
  EXPECT_TRUE(refused->closed);
  {
    // Retries go on in the background, so the code is changed under the double's lock; the next
    // attempt then succeeds.
    std::lock_guard<std::mutex> guard(classic.lock);
    classic.socketCode = 0;
  }
  ASSERT_TRUE(waitUntil([&] { return owner->count(4) == 1; }));
  // Counted only after the second socket has reported state 4, so a later change could come only
  // from the refused one.
  const size_t told = owner->stateCount();
  refused->receive("late");
  refused->status(5, 0x8ABC0010u);
  EXPECT_EQ(told, owner->stateCount());
  EXPECT_TRUE(owner->received().empty());
  EXPECT_EQ(4u, state());
  // A status 5 taken from the refused socket would have closed its successor and started a new
  // lookup.
  EXPECT_FALSE(classic.socket(1)->closed);
}

TEST(OrvelManager, StartsAndStopsTheLibrary) {
  ClassicLibraryDouble classic;
  {
    ubr::OrvelManager manager(true, true, false, false);
    EXPECT_EQ(1, classic.startups);
    EXPECT_EQ(&classic.classifiedsObject, manager.classifieds());
    EXPECT_EQ(0, classic.cleanups);
  }
  EXPECT_EQ(1, classic.cleanups);
  // The manager releases its reference to the classifieds object when it goes, which leaves the
  // count at 0.
  EXPECT_EQ(0u, classic.classifiedsObject.count.load());
  {
    // With the first two flags false the library is neither started nor, at the end of the scope,
    // cleaned up, so both counters stay at 1.
    ubr::OrvelManager manager(false, false, false, false);
    EXPECT_EQ(nullptr, manager.classifieds());
  }
  EXPECT_EQ(1, classic.startups);
  EXPECT_EQ(1, classic.cleanups);
}

TEST(OrvelManager, AnAbsentLibraryGivesNoClassifieds) {
  // No library double exists in this test. Construction must still succeed and simply leave
  // classifieds() null.
  ubr::OrvelManager manager(true, true, false, false);
  EXPECT_EQ(nullptr, manager.classifieds());
}

}  // namespace
}  // namespace socket_test

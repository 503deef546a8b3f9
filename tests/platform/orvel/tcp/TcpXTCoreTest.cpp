/*
 * Drives the built-in TCP core from both ends. The fixture loads it through the shared-library
 * loader, a LoopbackPeer plays the remote side with raw bytes, and a RecordingOwner collects what
 * the core calls back. Callbacks arrive on the core's tasks, so tests poll with waitUntil before
 * they compare. Other tests ask service queries for addresses and ports, or watch which core the
 * loader picks. The controller root, the built-in switch and the queue limit outlive a test
 * object, so they are put back at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LoopbackPeer.h"
#include "orvel/qmstatic/vardata.h"
#include "platform/hooks.h"
#include "platform/orvel/XTCoreControl.h"
#include "qo/vok/LoadSharedLibrary.h"
#include "qo/vok/osdep/Event.h"
#include "testing/TempDirectory.h"

namespace tcp_test {
namespace {

using qo::orvelXT::IOrvelXT3;
using qo::orvelXT::IOrvelXTClientSocket;
using qo::orvelXT::IOrvelXTServiceQuery;
using qo::vok::SmartPtr;
using qo::vok::StatusChain;
using testing_support::TempDirectory;
using testing_support::WriteText;

// Holds the interface together with its load: destroying it lowers the count that
// builtInXTCoreLoads() returns.
typedef qo::vok::LoadedInterface<IOrvelXT3> Core;

// The state values that RecordingOwner::status receives; kEnded comes with the code that says why
// the connection ended.
const u32 kConnected = 5;
const u32 kEnded = 6;

// The core as the socket layer gets it: loaded from the system directory of
// a controller root that holds no core file.
class TcpCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    ::mkdir(root_.at("c").c_str(), 0755);
    ::mkdir(root_.at("c/qo-rt").c_str(), 0755);
    ::mkdir(root_.at("c/qo-rt/config").c_str(), 0755);
    ::mkdir(root_.at("c/qo-rt/system").c_str(), 0755);
    // The root and the switch have to be in place before the load below, which depends on both.
    platform::setControllerRoot(root_.path());
    platform::orvel::useBuiltInXTCore(true);
    core_.reset(new Core);
    StatusChain status;
    qo::vok::LoadSharedLibraryInterface(qo::vok::WString(u"tembrask"),
                                        qo::orvelXT::kXTCoreInterfaceVersion, *core_, status);
    ASSERT_EQ(0, status.code);
    ASSERT_NE(nullptr, core_->interface.get());
  }
  // GoogleTest runs this even when an assertion in SetUp failed, and unload() on an empty core_
  // does nothing. The core goes first, while the settings it was loaded under still stand.
  void TearDown() override {
    unload();
    platform::orvel::useBuiltInXTCore(false);
    platform::orvel::setXTSendQueueLimit(0);
    platform::setControllerRoot("");
  }

  void unload() { core_.reset(); }
  // Valid until unload(); afterwards core_ is null.
  IOrvelXT3& core() { return *core_->interface; }

  // Does not wait for the connection. A port that refuses still gives a socket and code 0 here;
  // the refusal reaches the owner later as kEnded.
  SmartPtr<IOrvelXTClientSocket> open(uint16_t port, RecordingOwner* owner) {
    qo::orvelXT::ServiceInfo info(u"127.0.0.1", u"VEXO_OrvelRequestProcessor",
                                  u"QO_REQUEST_PROCESSOR");
    info.address = kLoopback;
    info.port = port;
    StatusChain status;
    SmartPtr<IOrvelXTClientSocket> socket = core().newClientSocket(
        info, true, nullptr, SmartPtr<qo::orvelXT::ISocketOwner>(owner), status);
    EXPECT_EQ(0, status.code);
    return socket;
  }
  // Opened, accepted by the peer and reported connected.
  SmartPtr<IOrvelXTClientSocket> connected(LoopbackPeer& peer, RecordingOwner* owner) {
    SmartPtr<IOrvelXTClientSocket> socket = open(peer.port(), owner);
    EXPECT_TRUE(peer.accept());
    EXPECT_TRUE(waitUntil([&] { return owner->told(kConnected); }));
    return socket;
  }
  // Gives 0 when the message was taken, kBusy when the queue is full, and the code of the end once
  // the connection is over.
  static i32 send(IOrvelXTClientSocket& socket, const std::string& data) {
    StatusChain status;
    socket.send(0xDD, 0, qo::vok::BufferWrapper(data.data(), static_cast<u32>(data.size())), false,
                0, status);
    return status.code;
  }
  void writeServices(const std::string& text) {
    WriteText(root_.at("c/qo-rt/config/OrvelXTServices.ini"), text);
  }

  TempDirectory root_;
  std::unique_ptr<Core> core_;
};

TEST_F(TcpCoreTest, CarriesOneFramePerMessageBothWays) {
  LoopbackPeer peer;
  SmartPtr<RecordingOwner> owner(new RecordingOwner);
  SmartPtr<IOrvelXTClientSocket> socket = connected(peer, owner.get());

  // Ids 0-3: host address, host port, peer address, peer port.
  StatusChain status;
  u32 properties[4] = {0, 0, 0, 0};
  for (u32 id = 0; id < 4; ++id) {
    EXPECT_TRUE(socket->getProperty(id, status).getU32(properties[id]));
    EXPECT_EQ(0, status.code);
  }
  EXPECT_EQ(kLoopback, properties[0]);
  // The host's own port is picked by the system, so nothing more than non-zero can be expected.
  EXPECT_NE(0u, properties[1]);
  EXPECT_EQ(kLoopback, properties[2]);
  EXPECT_EQ(peer.port(), properties[3]);

  EXPECT_EQ(0, send(*socket, "first"));
  EXPECT_EQ(0, send(*socket, ""));
  // 6 + 5 bytes for "first" and 6 for the empty message, which still travels as a frame of its
  // own.
  EXPECT_EQ(Frame(0xDD, 0, "first") + Frame(0xDD, 0, ""), peer.read(11 + 6));

  // Split over many reads, then several in one read, then another channel.
  const std::string split = Frame(0xDD, 0, "one byte at a time");
  for (char c : split) {
    ASSERT_TRUE(peer.write(std::string(1, c)));
    // The yield gives the core a chance to read the bytes apart. TCP may still join them, and the
    // frame must come out the same either way.
    taskDelay(0);
  }
  ASSERT_TRUE(peer.write(Frame(0xDD, 0, "two") + Frame(0xDD, 0, "") + Frame(0x11, 7, "three")));
  ASSERT_TRUE(waitUntil([&] { return owner->received().size() == 4; }));
  const auto got = owner->received();
  EXPECT_EQ("one byte at a time", got[0].data);
  EXPECT_EQ("two", got[1].data);
  EXPECT_EQ("", got[2].data);
  EXPECT_EQ(0xDD, got[1].channel);
  EXPECT_EQ("three", got[3].data);
  EXPECT_EQ(0x11, got[3].channel);
  EXPECT_EQ(7, got[3].type);
  EXPECT_FALSE(owner->calledOnMakersThread());
  socket->close(status);
  EXPECT_EQ(0, status.code);
  socket->close(status);  // again: nothing more
  EXPECT_EQ(0, status.code);
}

TEST_F(TcpCoreTest, EveryEndOfTheConnectionIsStateSixWithItsCode) {
  struct Case {
    const char* name;
    bool accept;
    std::string bytes;  // what the peer writes before it closes
    i32 code;
  };
  std::string tooLong(4, '\0');
  // 67108865, one byte over the largest length accepted.
  qo::vok::StoreBE32(&tooLong[0], 64u * 1024u * 1024u + 1u);
  // The frame for "xyz" has 6 + 3 = 9 bytes; cut to 7 it ends after the x. A length of 1 cannot
  // cover channel and type, and its string is given an explicit size of 5 because it begins with
  // zero bytes.
  const Case cases[] = {
      {"refused", false, "", kUnreachable},
      {"closed between frames", true, Frame(0xDD, 0, "x"), kPeerClosed},
      {"closed inside a frame", true, Frame(0xDD, 0, "xyz").substr(0, 7), kIoError},
      {"length below two", true, std::string("\0\0\0\1\xDD", 5), kIoError},
      {"length above 64 MiB", true, tooLong, kIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer peer;
    // The port number is still known after the listener closes, so the core connects to a port
    // where nobody listens.
    if (!c.accept) peer.stopListening();
    SmartPtr<RecordingOwner> owner(new RecordingOwner);
    SmartPtr<IOrvelXTClientSocket> socket = open(peer.port(), owner.get());
    if (c.accept) {
      ASSERT_TRUE(peer.accept());
      ASSERT_TRUE(peer.write(c.bytes));
      peer.closeConnection();
    }
    ASSERT_TRUE(waitUntil([&] { return owner->told(kEnded); }));
    const auto states = owner->states();
    EXPECT_EQ(c.code, states.back().second);
    // An accepted connection reports connected and then ended; a refused one reports the end
    // alone.
    EXPECT_EQ(c.accept ? 2u : 1u, states.size());
    // A late send repeats the code of the end, so a caller that missed the callback still learns
    // the reason.
    EXPECT_EQ(c.code, send(*socket, "late"));
    EXPECT_FALSE(owner->calledOnMakersThread());
    StatusChain status;
    socket->close(status);
  }
}

TEST_F(TcpCoreTest, AFullQueueSaysNotNowAndLosesNothing) {
  // Room for about four chunks of 64 KiB, so kBusy comes soon after the kernel's buffers are full.
  platform::orvel::setXTSendQueueLimit(256 * 1024);
  LoopbackPeer peer;
  SmartPtr<RecordingOwner> owner(new RecordingOwner);
  SmartPtr<IOrvelXTClientSocket> socket = connected(peer, owner.get());

  // The peer reads nothing: the kernel's buffers fill, then the queue.
  const size_t kChunk = 64 * 1024;
  int taken = 0;
  i32 code = 0;
  // The bound stops the loop after 256 MiB if the queue keeps taking chunks.
  while (taken < 4096) {
    std::string data(kChunk, static_cast<char>('a' + taken % 26));
    // A chunk begins with its number and is filled with a letter, so a lost, repeated or reordered
    // one shows. Chunk 27 starts with 27 and is filled with 'b'. The refused chunk is not counted
    // in taken.
    qo::vok::StoreBE32(&data[0], static_cast<u32>(taken));
    code = send(*socket, data);
    if (code != 0) break;
    ++taken;
    taskDelay(0);
  }
  EXPECT_EQ(kBusy, code);
  for (int i = 0; i < taken; ++i) {
    const std::string frame = peer.read(6 + kChunk);
    ASSERT_EQ(6 + kChunk, frame.size());
    ASSERT_EQ(static_cast<u32>(i), qo::vok::LoadBE32(&frame[6])) << "frame " << i;
    ASSERT_EQ(static_cast<char>('a' + i % 26), frame[6 + kChunk - 1]);
  }
  // Drained: taken again.
  EXPECT_TRUE(waitUntil([&] { return send(*socket, "after") == 0; }));
  // This frame comes straight after the last chunk that was taken, so the refused chunk left
  // nothing in the queue.
  EXPECT_EQ(Frame(0xDD, 0, "after"), peer.read(11));
  StatusChain status;
  socket->close(status);
}

// An owner whose receive waits for a lock the test holds, as the buffering
// owner waits for the transport's lock.
class BlockingOwner : public RecordingOwner {
 public:
  void receive(qo::vok::u8 channel, qo::vok::u8 type, const qo::vok::BufferWrapper& data,
               qo::vok::StatusChain& status) override {
    // Set before the wait for gate, so the test can tell that a delivery is under way and stuck.
    inside = true;
    std::lock_guard<std::mutex> guard(gate);
    RecordingOwner::receive(channel, type, data, status);
  }
  std::mutex gate;
  std::atomic<bool> inside{false};
};

TEST_F(TcpCoreTest, CloseNeverWaitsForADeliveringTask) {
  LoopbackPeer peer;
  SmartPtr<BlockingOwner> owner(new BlockingOwner);
  SmartPtr<IOrvelXTClientSocket> socket = connected(peer, owner.get());
  {
    // Taken before the frame is written, so the delivery is sure to stop inside receive.
    std::unique_lock<std::mutex> held(owner->gate);
    ASSERT_TRUE(peer.write(Frame(0xDD, 0, "held")));
    ASSERT_TRUE(waitUntil([&] { return owner->inside.load(); }));
    std::atomic<bool> closed{false};
    std::thread closer([&] {
      StatusChain status;
      socket->close(status);
      closed = true;
    });
    // A close that waited for the delivering task would never come back
    // while the gate is held.
    EXPECT_TRUE(waitUntil([&] { return closed.load(); }, 10000));
    // Opened before the join, so that closer can finish even if close did wait and the check above
    // failed; otherwise the test would hang.
    held.unlock();
    closer.join();
  }
  // Nothing reaches the owner after the close.
  ASSERT_TRUE(peer.write(Frame(0xDD, 0, "late")));
  peer.closeConnection();
  // Nothing is expected to arrive, so there is no condition to poll for; a fixed pause gives a
  // wrong callback time to show.
  taskDelay(50);
  // The one entry is "held": its receive had begun before the close and records the data once the
  // gate opens.
  EXPECT_EQ(1u, owner->received().size());
  EXPECT_FALSE(owner->told(kEnded));
}

TEST_F(TcpCoreTest, UnloadingWithSocketsAliveEndsThemQuietly) {
  LoopbackPeer peer;
  SmartPtr<RecordingOwner> owner(new RecordingOwner);
  SmartPtr<IOrvelXTClientSocket> socket = connected(peer, owner.get());
  EXPECT_EQ(1, platform::orvel::builtInXTCoreLoads());
  unload();
  EXPECT_EQ(0, platform::orvel::builtInXTCoreLoads());
  EXPECT_EQ(kClosed, send(*socket, "after unload"));
  // The connection went with the core.
  EXPECT_EQ("", peer.read(1));
  StatusChain status;
  socket->close(status);
  EXPECT_EQ(0, status.code);
  // The connected state alone: an unload is not reported to the owner as an end.
  EXPECT_EQ(1u, owner->states().size());
}

TEST_F(TcpCoreTest, QueriesResolveTheHostAndReadThePortAfresh) {
  StatusChain status;
  SmartPtr<IOrvelXTServiceQuery> query = core().newServiceQuery(u"127.0.0.1", status);
  ASSERT_EQ(0, status.code);
  qo::vok::osdep::Event answered(true);
  // The event is set when the host has been resolved; from then on getStatus returns true with
  // code 0.
  query->addEvent(answered, status);
  EXPECT_TRUE(answered.wait(kLongWait));
  EXPECT_TRUE(query->getStatus(status));
  EXPECT_EQ(0, status.code);

  struct Case {
    const char* name;
    const char* ini;  // null: no file
    uint16_t port;
  };
  // One query serves all rows, so lookup has to read the file again on each call. A line named
  // after the queried host beats Port, so 4200 wins over 4100, while a line for rig-7 is ignored.
  // 70000 does not fit in 16 bits, and the result is 38470, as with no file.
  const Case cases[] = {
      {"no file", nullptr, 38470},
      {"no section", "[Other]\nPort=1\n", 38470},
      {"every host", "[VEXO_OrvelRequestProcessor]\nPort=4100\n", 4100},
      {"this host first", "[VEXO_OrvelRequestProcessor]\nPort=4100\n127.0.0.1=4200\n", 4200},
      {"another host's", "[VEXO_OrvelRequestProcessor]\nPort=4100\nrig-7=4200\n", 4100},
      {"out of range", "[VEXO_OrvelRequestProcessor]\nPort=70000\n", 38470},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ini == nullptr) {
      ::unlink(root_.at("c/qo-rt/config/OrvelXTServices.ini").c_str());
    } else {
      writeServices(c.ini);
    }
    u32 address = 0;
    qo::vok::u16 port = 0;
    query->lookup(u"VEXO_OrvelRequestProcessor", u"QO_REQUEST_PROCESSOR", 2, address, port, status);
    EXPECT_EQ(0, status.code);
    EXPECT_EQ(kLoopback, address);
    EXPECT_EQ(c.port, port);
  }
  u32 address = 0;
  qo::vok::u16 port = 0;
  // The same names with 1 instead of 2 as the third argument are refused with a negative code.
  query->lookup(u"VEXO_OrvelRequestProcessor", u"QO_REQUEST_PROCESSOR", 1, address, port, status);
  EXPECT_LT(status.code, 0);
  // answered is declared after query and so is destroyed first; the query has to let go of it
  // before that.
  query->removeEvent(answered, status);
}

TEST_F(TcpCoreTest, AHostThatDoesNotResolveIsUnreachable) {
  StatusChain status;
  SmartPtr<IOrvelXTServiceQuery> query = core().newServiceQuery(u"no-such-host.invalid", status);
  ASSERT_EQ(0, status.code);
  EXPECT_TRUE(waitUntil([&] {
    StatusChain s;
    // A false result alone does not tell a pending answer from a failed one, so the code is
    // checked as well.
    const bool ready = query->getStatus(s);
    return !ready && s.code == kUnreachable;
  }));
  // Nameless, or a name that is not plain ASCII (not even its ASCII start
  // is looked up): unreachable, also when asked again.
  for (const char16_t* host : {u"", u"127.0.0.1\u00e9"}) {
    SmartPtr<IOrvelXTServiceQuery> other = core().newServiceQuery(host, status);
    ASSERT_EQ(0, status.code);
    // Asked several times over a few ticks, because the failure has to stay and not turn into an
    // answer later.
    for (int i = 0; i < 5; ++i) {
      EXPECT_FALSE(other->getStatus(status));
      EXPECT_EQ(kUnreachable, status.code);
      taskDelay(1);
    }
  }
}

// No core object, only the loader: which core a load of the system
// directory's "tembrask.out" finds.
qo::vok::IRefCounted* RefusingEntry(unsigned long, StatusChain& status) {
  status.code = static_cast<i32>(0x80004005u);
  return nullptr;
}

TEST(TcpCoreLoading, BuiltInUnlessWithdrawnOrReplaced) {
  TempDirectory root;
  ASSERT_TRUE(root.ok());
  ::mkdir(root.at("c").c_str(), 0755);
  ::mkdir(root.at("c/qo-rt").c_str(), 0755);
  ::mkdir(root.at("c/qo-rt/system").c_str(), 0755);
  platform::setControllerRoot(root.path());
  // The Core is local, so a load is undone when the lambda returns. That is why the count below
  // reads 0 after a successful load, and why the next step starts afresh.
  auto load = [] {
    Core core;
    StatusChain status;
    qo::vok::LoadSharedLibraryInterface(qo::vok::WString(u"tembrask"),
                                        qo::orvelXT::kXTCoreInterfaceVersion, core, status);
    return core.interface.get() != nullptr;
  };
  EXPECT_FALSE(load());  // withdrawn for every test
  platform::orvel::useBuiltInXTCore(true);
  EXPECT_TRUE(load());
  EXPECT_EQ(0, platform::orvel::builtInXTCoreLoads());
  platform::orvel::provideXTCore(&RefusingEntry);
  EXPECT_FALSE(load());  // a core provided by a test wins
  platform::orvel::provideXTCore(nullptr);
  EXPECT_TRUE(load());
  // The built-in core is still switched on here, yet a file that is no module fails the load
  // instead of being passed over.
  WriteText(root.at("c/qo-rt/system/tembrask.out"), "not a module");
  EXPECT_FALSE(load());  // the root's own core file wins
  platform::orvel::useBuiltInXTCore(false);
  platform::setControllerRoot("");
}

}  // namespace
}  // namespace tcp_test

// The target over TCP: framing, the two kinds of request, numbering and the
// spoilt answers of the fault option.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "TargetServer.h"
#include "TargetTestSupport.h"
#include "WireClient.h"
#include "platform/vxworks.h"
#include "qo/vok/Guid.h"
#include "testing/TempDirectory.h"

namespace target_test {
namespace {

using namespace vexo_target;
using testing_support::TempDirectory;

const _GUID kNone{};

// The members stand in dependency order: the store needs the directory, the service the store, and
// the server the service. Destruction runs the other way, so the server goes before the log and
// mutex that its callback uses.
class RunningTarget {
 public:
  // Each key of cuts is the number of the request whose answer is spoilt. Port 0 lets the system
  // choose a free port, which port() then reports.
  explicit RunningTarget(std::map<uint64_t, Cut> cuts = {}, double version = 2.0)
      : store_(dir_.at("state")), service_(store_, version),
        server_(service_, std::move(cuts), [this](const std::string& line) {
          // The server thread appends while the test thread reads through log(), so both take the
          // mutex.
          std::lock_guard<std::mutex> guard(lock_);
          log_.push_back(line);
        }) {
    std::string error;
    // Each step needs the one before it, and the chain stops at the first failure. Listening
    // starts before the thread does, so a client can connect as soon as the constructor returns.
    ok_ = dir_.ok() && store_.open(error) && server_.listen("127.0.0.1", 0, error);
    EXPECT_TRUE(ok_) << error;
    // Started whatever ok_ says, so that the destructor has a thread to join.
    thread_ = std::thread([this] { server_.run(); });
  }
  ~RunningTarget() {
    // run() must be told to return first, or the join would wait forever.
    server_.stop();
    thread_.join();
  }
  bool ok() const { return ok_; }
  uint16_t port() const { return server_.port(); }
  TargetService& service() { return service_; }
  // Returns a copy made under the mutex, so callers can walk the lines while the server goes on
  // logging.
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
  }

 private:
  TempDirectory dir_;
  TargetStore store_;
  TargetService service_;
  std::mutex lock_;
  std::vector<std::string> log_;
  TargetServer server_;
  bool ok_ = false;
  std::thread thread_;
};

// The result is a big-endian number at offset 36, so at least 40 bytes are needed. Anything
// shorter gives 1, which cannot pass for the 0 of success.
int32_t ResultOf(const std::string& reply) {
  return reply.size() >= 40 ? static_cast<int32_t>(qo::vok::LoadBE32(reply.data() + 36)) : 1;
}

TEST(TargetServerTest, AnswersTheConnectionWithItsFormatVersionAndAnItemWithItsReply) {
  RunningTarget target({}, 3.0);
  ASSERT_TRUE(target.ok());
  WireClient client(target.port());
  ASSERT_TRUE(client.connected());

  ASSERT_TRUE(client.send(ConnectionRequestBytes(qo::vok::Guid(), 41)));
  Status status;
  ASSERT_EQ(ReadResult::kFrame, client.read(status));
  EXPECT_EQ(41u, status.id);
  EXPECT_EQ(20u, status.block.status);
  double version = 0;
  // The format version travels as a double in the status's return value, not as a reply packet.
  EXPECT_TRUE(status.block.returnValue.getDouble(version));
  EXPECT_EQ(3.0, version);

  ASSERT_TRUE(client.send(ItemRequestBytes(Command(kLock, kNone, GuidBytes(qo::vok::Guid())), 42)));
  ASSERT_EQ(ReadResult::kFrame, client.read(status));
  EXPECT_EQ(42u, status.id);
  EXPECT_EQ(9u, status.block.status);
  EXPECT_EQ(0u, status.block.code);
  const std::string reply = ReplyOf(status);
  // A 68-byte header and the 16-byte transaction id make 84, the total that the reply repeats at
  // offset 4. The length of the data alone is at offset 64.
  ASSERT_EQ(68u + 16u, reply.size());
  EXPECT_EQ("DPLY", reply.substr(0, 4));
  EXPECT_EQ(84u, qo::vok::LoadBE32(reply.data() + 4));
  EXPECT_EQ(0, ResultOf(reply));
  EXPECT_EQ(16u, qo::vok::LoadBE32(reply.data() + 64));
  EXPECT_TRUE(target.service().locked());

  // A second client is refused the lock: a negative result is the header alone.
  WireClient other(target.port());
  // This client sends no connection request first; its item is answered all the same.
  ASSERT_TRUE(other.send(ItemRequestBytes(Command(kLock, kNone, GuidBytes(qo::vok::Guid())), 7)));
  ASSERT_EQ(ReadResult::kFrame, other.read(status));
  EXPECT_EQ(44u, ReplyOf(status).size());
  EXPECT_EQ(static_cast<int32_t>(kLockedByAnother), ResultOf(ReplyOf(status)));

  // The holder's connection closes: the lock can be taken over.
  ::shutdown(client.fd(), SHUT_RDWR);
  // The server notices the shutdown in its own time, so the lock is asked for again until it is
  // granted. locked() is true for the new holder as well, hence the break on result 0.
  for (int i = 0; i < 1000 && target.service().locked(); ++i) {
    ASSERT_TRUE(other.send(ItemRequestBytes(Command(kLock, kNone, GuidBytes(qo::vok::Guid())), 8)));
    ASSERT_EQ(ReadResult::kFrame, other.read(status));
    if (ResultOf(ReplyOf(status)) == 0) break;
  }
  EXPECT_EQ(0, ResultOf(ReplyOf(status)));

  // Every request message is numbered in the log, in the order received.
  std::vector<std::string> numbered;
  for (const std::string& line : target.log())
    if (line[0] == '#') numbered.push_back(line.substr(0, line.find(' ')));
  // Requests 41, 42 and 7 and the first 8 make four. Further tries for the lock may add more, so
  // only a minimum is checked.
  ASSERT_GE(numbered.size(), 4u);
  EXPECT_EQ("#1", numbered[0]);
  EXPECT_EQ("#4", numbered[3]);
}

TEST(TargetServerTest, FramesArriveWholeHoweverTheStreamCutsThem) {
  RunningTarget target;
  ASSERT_TRUE(target.ok());
  WireClient client(target.port());
  // The big-endian length counts the channel byte, the zero byte after it and the data, but not
  // itself: "other" gives 5 + 2 = 7.
  auto frame = [](uint8_t channel, const std::string& data) {
    std::string f(6, '\0');
    qo::vok::StoreBE32(&f[0], static_cast<uint32_t>(data.size() + 2));
    f[4] = static_cast<char>(channel);
    return f + data;
  };
  const std::string first = frame(kRequestChannel, ConnectionRequestBytes(qo::vok::Guid(), 1));
  // Sending byte by byte makes the reader put even the length together from pieces.
  for (char byte : first) ASSERT_TRUE(client.sendRaw(std::string(1, byte)));
  // A frame of another channel is skipped; two frames in one write.
  ASSERT_TRUE(client.sendRaw(frame(0x11, "other") +
                             frame(kRequestChannel, ConnectionRequestBytes(qo::vok::Guid(), 2)) +
                             frame(kRequestChannel, ItemRequestBytes(Command(kUpdatedSignatures, kNone), 3))));
  Status status;
  // Answers 1, 2 and 3 in a row show that the skipped frame neither got an answer nor shifted the
  // start of the next one. The last status read is kept for the check below.
  for (uint64_t id = 1; id <= 3; ++id) {
    ASSERT_EQ(ReadResult::kFrame, client.read(status));
    EXPECT_EQ(id, status.id);
  }
  // Nothing to report: reply state 1.
  EXPECT_EQ(1u, qo::vok::LoadBE32(ReplyOf(status).data() + 44));
}

TEST(TargetServerTest, ABadLengthOrAStreamEndingInsideAFrameClosesTheConnection) {
  RunningTarget target;
  ASSERT_TRUE(target.ok());
  // The second length, 0x04000001, is one more than 64 MiB. The explicit sizes 5 and 6 keep the
  // zero bytes, at which a plain literal would end.
  const std::string cases[] = {
      std::string("\x00\x00\x00\x01\xDD", 5),             // N < 2
      std::string("\x04\x00\x00\x01\xDD\x00", 6),         // N > 64 MiB
  };
  for (const std::string& bytes : cases) {
    WireClient client(target.port());
    ASSERT_TRUE(client.sendRaw(bytes));
    Status status;
    EXPECT_EQ(ReadResult::kClosed, client.read(status));
  }
  {
    WireClient client(target.port());
    // The length 16 promises 14 bytes of data, but only the 7 of "partial" come before the
    // client's destructor closes the socket.
    ASSERT_TRUE(client.sendRaw(std::string("\x00\x00\x00\x10\xDD\x00partial", 13)));
  }
  bool logged = false;
  // The close is handled on the server's thread, so the log is polled. The two clients above were
  // connections 1 and 2, which makes this one 3.
  for (int tick = 0; tick < 5000 && !logged; ++tick) {
    for (const std::string& line : target.log())
      logged = logged || line == "conn 3 closed: malformed frame";
    if (!logged) taskDelay(1);
  }
  EXPECT_TRUE(logged);
}

TEST(TargetServerTest, TheCutRequestIsCarriedOutAndOnlyItsAnswerSpoilt) {
  struct Case {
    Cut cut;
    const char* what;
  };
  const Case cases[] = {{Cut::kDrop, "drop"}, {Cut::kSilence, "silence"}, {Cut::kShortDply, "short"},
                        {Cut::kWrongType, "type"}, {Cut::kBadStatus, "status"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Request 1, the connection request, is answered normally; request 2, the lock, has its answer
    // spoilt.
    RunningTarget target({{2, c.cut}});
    ASSERT_TRUE(target.ok());
    WireClient client(target.port());
    Status status;
    ASSERT_TRUE(client.send(ConnectionRequestBytes(qo::vok::Guid(), 1)));
    ASSERT_EQ(ReadResult::kFrame, client.read(status));
    ASSERT_TRUE(client.send(ItemRequestBytes(Command(kLock, kNone, GuidBytes(qo::vok::Guid())), 2)));
    if (c.cut == Cut::kDrop) {
      EXPECT_EQ(ReadResult::kClosed, client.read(status));
      // The lock was carried out before the connection was dropped, and it stays held because
      // nobody has taken it over.
      EXPECT_TRUE(target.service().locked());
      continue;
    }
    if (c.cut == Cut::kSilence) {
      // The next request is answered; the cut one never is.
      ASSERT_TRUE(client.send(ItemRequestBytes(Command(kUpdatedSignatures, kNone), 3)));
      ASSERT_EQ(ReadResult::kFrame, client.read(status));
      EXPECT_EQ(3u, status.id);
      EXPECT_TRUE(target.service().locked());
      continue;
    }
    vexo_target::Frame frame;
    // Read without WireClient::read, which would itself fail the test on a status that cannot be
    // read.
    ASSERT_EQ(ReadResult::kFrame, ReadFrame(client.fd(), frame));
    Status spoilt;
    const bool readable = ReadStatus(frame.data, spoilt);
    if (c.cut == Cut::kBadStatus) {
      EXPECT_FALSE(readable);
      continue;
    }
    ASSERT_TRUE(readable);
    double d = 0;
    if (c.cut == Cut::kWrongType) {
      // A double stands where the raw bytes of a reply packet belong.
      EXPECT_TRUE(spoilt.block.returnValue.getDouble(d));
    } else {
      // The full reply would be 84 bytes; this one has lost its last byte and is 83.
      EXPECT_EQ(68u + 16u - 1u, ReplyOf(spoilt).size());
    }
  }
}

// Every frame of a connection is read into the same memory: what a
// transaction stages must not be what the next frame overwrites, and an item
// applied at once must reach its file whole.
TEST(TargetServerTest, ResourcesKeepTheirBytesWhileLaterFramesReuseTheConnectionsMemory) {
  RunningTarget target;
  ASSERT_TRUE(target.ok());
  WireClient client(target.port());
  ASSERT_TRUE(client.connected());
  uint64_t id = 0;
  // Sends one item, expects result 0 and returns the data behind the 68-byte reply header, or an
  // empty string if there is none.
  auto call = [&](const DeployItem& item) {
    Status status;
    EXPECT_TRUE(client.send(ItemRequestBytes(item, ++id)));
    EXPECT_EQ(ReadResult::kFrame, client.read(status));
    const std::string reply = ReplyOf(status);
    EXPECT_EQ(0, ResultOf(reply)) << "request " << id;
    return reply.size() > 68 ? reply.substr(68) : std::string();
  };
  const std::string lockData = call(Command(kLock, kNone, GuidBytes(qo::vok::Guid())));
  ASSERT_EQ(16u, lockData.size());
  const _GUID transaction = qo::vok::LoadGuidBE(lockData.data());
  // The first two have equal sizes and different letters, so a staged item still pointing into the
  // connection's memory would come back with the wrong letters.
  const std::string first(200000, 'a'), second(200000, 'b'), third(150000, 'c');
  call(Command(kBegin, transaction));
  call(Item(kInstall, "first", transaction, first));
  call(Item(kInstall, "second", transaction, second));
  call(Command(kCommit, transaction));
  // The lock must go before the next install, because an item without a transaction is refused
  // while a lock is held.
  call(Command(kUnlock, transaction));
  call(Item(kInstall, "third", kNone, third));
  EXPECT_EQ(first, call(Item(kQuery, "first", kNone)));
  EXPECT_EQ(second, call(Item(kQuery, "second", kNone)));
  EXPECT_EQ(third, call(Item(kQuery, "third", kNone)));
}

TEST(TargetServerTest, StopsWithClientsConnected) {
  std::unique_ptr<RunningTarget> target(new RunningTarget);
  ASSERT_TRUE(target->ok());
  WireClient idle(target->port());
  WireClient mid(target->port());
  // Announces 14 bytes of data and sends none, which leaves the server waiting in the middle of a
  // frame.
  ASSERT_TRUE(mid.sendRaw(std::string("\x00\x00\x00\x10\xDD\x00", 6)));
  // Destroying the target stops the server and joins its thread, so a connection that stop()
  // failed to end would hang the test here.
  target.reset();
  Status status;
  // An orderly close and a failed read both pass; only a frame would be wrong.
  EXPECT_NE(ReadResult::kFrame, idle.read(status));
}

}  // namespace
}  // namespace target_test

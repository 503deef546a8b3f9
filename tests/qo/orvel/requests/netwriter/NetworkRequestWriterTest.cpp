/*
 * Drives one network request writer through its life: queueing, connecting, sending, merging
 * statuses, losing the connection and retiring. write() queues a request and returns a readable
 * for its status; a poll of the manager then moves the connection on, reads what the peer sent and
 * hands queued requests to the socket. The tests play the core's side through coreSocket,
 * scripting connection states, received data and send results, and look at sentData to see what
 * went out. Nothing moves between polls, so the order of scripted events and poll() calls decides
 * each outcome. A request is treated differently while queued, once taken by the socket, and after
 * its readable is dropped.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "TransportPeer.h"
#include "qo/orvel/requests/BaseRequest.h"
#include "qo/orvel/requests/ConnectionErrorException.h"
#include "qo/orvel/requests/netwriter/NetworkRequestWriter.h"
#include "qo/orvel/requests/netwriter/NetworkRequestWriterManager.h"
#include "qo/orvel/requests/netmessages/RequestId.h"

namespace transport_test {
namespace {

using qo::orvel::requests::BaseRequest;
using qo::orvel::requests::ConnectionStatus;
using qo::orvel::requests::IRequest;
using qo::orvel::requests::IRequestWritable;
using qo::orvel::requests::IStatusReadable;
using qo::orvel::requests::netwriter::INetworkWriter;
using qo::orvel::requests::netwriter::NetworkRequestWriter;
using qo::orvel::requests::netwriter::NetworkRequestWriterManager;
using qo::orvel::requests::netwriter::NewNetworkRequestWriterManager;
using qo::vok::SmartPtr;
using qo::vok::WString;

// Distinct bytes throughout, so a swapped or shifted GUID would not compare equal in SameGuid.
constexpr _GUID kTestType = {0x01020304u, 0x0506u, 0x0708u, {9, 10, 11, 12, 13, 14, 15, 16}};

// A request whose body is its text, or that fails to serialise as told.
class TextRequest : public BaseRequest {
 public:
  // Selects what serialize throws. The writer turns the kinds into different codes: 0x8000001E for
  // bad_alloc, 0xC00000C9 for another exception, and for a ConnectionErrorException the code it
  // carries.
  enum Failure { kNone, kOutOfMemory, kOther, kConnection };
  explicit TextRequest(const std::string& text, Failure failure = kNone)
      : BaseRequest(1, nullptr), text_(text), failure_(failure) {}
  _GUID getRequestType() const override { return kTestType; }
  // Reports the text's length even for a request set to fail, so the failure comes while the
  // message is being written and not while it is measured.
  u32 serializationSize() const override { return static_cast<u32>(text_.size()); }
  // Throws before touching the cursor or the buffer, so a failing request leaves no partial body.
  // Otherwise it writes as many bytes as serializationSize announced, 5 for "first", and moves the
  // cursor past them.
  void serialize(unsigned char*& cursor, unsigned char const*) const override {
    switch (failure_) {
      case kOutOfMemory:
        throw std::bad_alloc();
      case kOther:
        throw std::runtime_error("no");
      case kConnection:
        throw qo::orvel::requests::ConnectionErrorException(nullptr, 0,
                                                            static_cast<i32>(0x80000777u));
      case kNone:
        break;
    }
    std::memcpy(cursor, text_.data(), text_.size());
    cursor += text_.size();
  }
  u32 process() override { return 0; }

 private:
  std::string text_;
  Failure failure_;
};

struct Status {
  u32 status;
  u32 code;
};

Status StatusOf(const SmartPtr<IStatusReadable>& readable) {
  ConnectionStatus s = qo::orvel::requests::kStatusUnknown;
  u32 code = 0;
  WString message;
  readable->getStatus(s, code, message);
  return Status{s, code};
}

// A manager without polling task: the test polls. The core answers lookups
// of "peer" at once; the test connects the socket.
class NetworkRequestWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.ok());
    core = PeerCore();
    // Registers the manager for the whole process, which is why TearDown has to drop it before the
    // next test's SetUp.
    NewNetworkRequestWriterManager(managerRef, OrvelSessionPtr(), false, false);
    // The interface handle does not offer process() or writerCount(), hence the cast. The pointer
    // owns nothing and is good while managerRef holds the manager.
    manager = static_cast<NetworkRequestWriterManager*>(managerRef.get());
    writer = manager->findOrCreateWriter(kPeerHost, kService);
    ASSERT_TRUE(writer);
  }
  void TearDown() override {
    // Users go before what they use: the writer, then the manager, then the core.
    writer.reset();
    manager = nullptr;
    managerRef.reset();
    core.reset();
  }

  // One pass over the manager's writers, standing in for a turn of the polling task. It is called
  // without holding g_TheCriticalSection.
  void poll() { manager->process(); }
  u32 connection() {
    // The writer's own state is read under the lock shared with the manager, here and in queued().
    qo::vok::osdep::CriticalSectionLock hold(NetworkRequestWriterManager::g_TheCriticalSection);
    return writer->connectionStatus();
  }
  // Polls until the writer's socket is connected over the core.
  void connect() {
    // The lookup and the socket take several polls to reach status 3, where the writer waits for
    // the core. A failed ASSERT leaves connect() but not the calling test, which then goes on
    // without a connected socket.
    ASSERT_TRUE(socket_test::waitUntil([&] {
      poll();
      return connection() == 3;
    }));
    // The newest socket is the last one, so a second connect() after a loss picks up the new
    // connection's socket and not the dead one.
    coreSocket = core->socket(core->socketCount() - 1);
    // State 5 reports the socket as connected. The writer notices at the next poll, which brings
    // it to 4 and also sends what was already queued.
    coreSocket->state(5, 0);
    poll();
    ASSERT_EQ(4u, connection());
  }
  SmartPtr<IStatusReadable> write(
      const std::string& text,
      IRequestWritable::OnDisconnect onDisconnect = IRequestWritable::kFailRequest,
      TextRequest::Failure failure = TextRequest::kNone) {
    // The writer gets the last reference to the request, so the test keeps nothing but the
    // readable.
    return writer->write(SmartPtr<IRequest>(new TextRequest(text, failure)), onDisconnect);
  }
  // Parses the send attempts recorded by the current socket, including repeats of a message the
  // core did not accept. It needs an earlier connect(), and after a reconnect it shows the new
  // socket's messages. A parse failure is an EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  std::vector<SentMessage> sent() {
    std::vector<SentMessage> out;
    for (const auto& s : coreSocket->sentData()) {
      SentMessage m;
      EXPECT_TRUE(ParseMessage(s.data, m));
      out.push_back(m);
    }
    return out;
  }
  // Counts requests not yet taken by the socket. Sent ones are no longer included, while requests
  // ended by a failed connection attempt still are.
  u32 queued() {
    qo::vok::osdep::CriticalSectionLock hold(NetworkRequestWriterManager::g_TheCriticalSection);
    return writer->queuedCount();
  }

  // Members are destroyed in reverse order, so the root outlasts everything built on it.
  socket_test::ControllerRoot root;
  SmartPtr<CoreDouble> core;
  SmartPtr<INetworkWriter> managerRef;
  NetworkRequestWriterManager* manager = nullptr;
  SmartPtr<NetworkRequestWriter> writer;
  // Borrowed from the core; null until connect() has run.
  XTSocketDouble* coreSocket = nullptr;
};

TEST_F(NetworkRequestWriterTest, OnePollSendsTheQueuedRequestsOldestFirst) {
  SmartPtr<IStatusReadable> first = write("first");
  SmartPtr<IStatusReadable> second = write("second!");
  EXPECT_EQ(0u, StatusOf(first).status);  // the connection's state so far
  connect();
  // Both requests went out in connect()'s last poll. A sent request without an answer shows the
  // connection's status, 4, with code 0.
  EXPECT_EQ(4u, StatusOf(first).status);
  EXPECT_EQ(0u, StatusOf(first).code);

  const auto messages = sent();
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(4, messages[0].type);
  EXPECT_EQ("first", messages[0].body);
  EXPECT_EQ("second!", messages[1].body);
  EXPECT_TRUE(SameGuid(kTestType, messages[0].requestType));
  // The requests have the same type, so the ids are what tells their statuses apart.
  EXPECT_NE(messages[0].id, messages[1].id);
  EXPECT_EQ(0u, queued());
  EXPECT_EQ(0xDD, coreSocket->sentData()[0].channel);

  // Nothing new to send: a later poll sends nothing.
  poll();
  EXPECT_EQ(2u, sent().size());
}

TEST_F(NetworkRequestWriterTest, StatusesFromThePeerReachTheirReadersOnly) {
  connect();
  SmartPtr<IStatusReadable> a = write("a");
  SmartPtr<IStatusReadable> b = write("b");
  poll();
  const auto messages = sent();
  ASSERT_EQ(2u, messages.size());
  const u64 idA = messages[0].id;
  const u64 idB = messages[1].id;

  // An id nobody holds is skipped; the entry after it still counts.
  coreSocket->receive(
      0xDD, StatusMessage({{idA ^ 1, 9, 5, WireBytes()}, {idA, 9, 0, RawValue({1, 2, 3})}}));
  poll();
  EXPECT_EQ(9u, StatusOf(a).status);
  EXPECT_EQ(0u, StatusOf(a).code);
  // b was sent on the same connection but no entry named it, so it stays at 4.
  EXPECT_EQ(4u, StatusOf(b).status);
  VarData value;
  a->getReturnValue(value);
  const u8* bytes = nullptr;
  u32 size = 0;
  ASSERT_NE(0u, value.getRawBytes(bytes, size));
  EXPECT_EQ(3u, size);

  // Only the first message of a buffer is read.
  const std::string twice =
      StatusMessage({{idB, 20, 0, WireBytes()}}) + StatusMessage({{idB, 9, 7, WireBytes()}});
  // Two whole messages in one buffer: b takes status 20 from the first, and the 9 with code 7
  // behind it is dropped.
  coreSocket->receive(0xDD, twice);
  poll();
  EXPECT_EQ(20u, StatusOf(b).status);

  // Another type, an empty buffer and a cut message change nothing.
  std::string other = StatusMessage({{idB, 9, 1, WireBytes()}});
  // Byte 4 is the low byte of the type, just after the u32 length. This turns the status message,
  // type 2, into type 1.
  other[4] = 1;
  coreSocket->receive(0xDD, other);
  poll();
  coreSocket->receive(0xDD, "");
  poll();
  const std::string whole = StatusMessage({{idB, 9, 2, WireBytes()}});
  // With the last byte gone the length claims more than arrived, so the message is refused whole
  // and b keeps status 20 and code 0.
  coreSocket->receive(0xDD, whole.substr(0, whole.size() - 1));
  poll();
  EXPECT_EQ(20u, StatusOf(b).status);
  EXPECT_EQ(0u, StatusOf(b).code);
}

TEST_F(NetworkRequestWriterTest, AnUnreadableStatusEndsItsRequestAndTheRestIsRead) {
  connect();
  SmartPtr<IStatusReadable> a = write("a");
  SmartPtr<IStatusReadable> b = write("b");
  SmartPtr<IStatusReadable> c = write("c");
  poll();
  const auto messages = sent();
  ASSERT_EQ(3u, messages.size());
  // a's message is no UTF-8; b's status follows it in the same buffer.
  const WireBytes notUtf8 = WireBytes().u32(19).u16(0x007).u32(9).u32(0).u32(1).u8(0xFF);
  // The block claims 19 bytes and has them: length 4, mask 2, status 4, code 4, text length 4 and
  // one text byte. 0xFF cannot occur in UTF-8, so the text fails, but the true length still shows
  // where b's entry starts.
  coreSocket->receive(0xDD, StatusMessageOf({EntryBytes(messages[0].id, notUtf8),
                                             EntryBytes(messages[1].id, StatusBlockBytes(
                                                                            {0, 9, 0, WireBytes()}))}));
  poll();
  EXPECT_EQ(9u, StatusOf(a).status);
  // The writer ends the request itself with this code, in place of the 0 the peer sent.
  EXPECT_EQ(0x80000000u, StatusOf(a).code);
  EXPECT_EQ(9u, StatusOf(b).status);
  EXPECT_EQ(0u, StatusOf(b).code);

  // A block that claims more than arrived: its request ends, nothing after
  // it can be found.
  const WireBytes cut = WireBytes().u32(40).u16(0x003).u32(9).u32(0);
  // The block claims 40 bytes and has 14. Its id stands before it and is readable, so c can still
  // be ended.
  coreSocket->receive(0xDD, StatusMessageOf({EntryBytes(messages[2].id, cut)}));
  poll();
  EXPECT_EQ(9u, StatusOf(c).status);
  EXPECT_EQ(0x80000000u, StatusOf(c).code);
}

TEST_F(NetworkRequestWriterTest, ASendTheCoreRefusesEndsTheTakenRequestsAtOnce) {
  connect();
  SmartPtr<IStatusReadable> before = write("before");
  poll();
  ASSERT_EQ(1u, sent().size());
  {
    // The socket's lock guards the script of send results against use from another thread.
    std::lock_guard<std::mutex> guard(coreSocket->lock);
    coreSocket->sendCodes = {static_cast<i32>(0x80004005u)};
  }
  SmartPtr<IStatusReadable> refused = write("refused");
  SmartPtr<IStatusReadable> waiting = write("waiting");
  poll();
  // The refused send counts as a failure of the connection, so "before", sent earlier and still
  // unanswered, ends together with the request being sent. Sending stops there, which leaves
  // "waiting" in the queue.
  EXPECT_EQ(9u, StatusOf(refused).status);
  // Seen as signed, a failure code is negative; the test does not fix which one it is.
  EXPECT_LT(static_cast<i32>(StatusOf(refused).code), 0);
  EXPECT_EQ(9u, StatusOf(before).status);
  EXPECT_LT(static_cast<i32>(StatusOf(before).code), 0);
  // Not taken yet: it waits for the next connection.
  EXPECT_NE(9u, StatusOf(waiting).status);
  EXPECT_EQ(1u, queued());
}

TEST_F(NetworkRequestWriterTest, AReadableOutlivingItsWriterReachesNothing) {
  connect();
  SmartPtr<IStatusReadable> sentOne = write("sent");
  poll();
  SmartPtr<IStatusReadable> queuedOne = write("queued");
  // Drops the test's own reference, so that the manager's is the last one and the writer really
  // goes with it.
  writer.reset();
  manager = nullptr;
  managerRef.reset();  // the writer goes with the manager
  // The readable keeps the last status it had, although no writer updates it any more.
  EXPECT_EQ(4u, StatusOf(sentOne).status);
  // Giving them up now must not reach the writer that is gone.
  sentOne.reset();
  queuedOne.reset();
}

TEST_F(NetworkRequestWriterTest, ARepeatedLiveIdIsRefused) {
  struct FixedIds {
    FixedIds() {
      qo::orvel::requests::netmessages::SetRequestIdSource([]() -> u64 { return 42; });
    }
    // Puts the usual id source back even when an ASSERT leaves the test early; otherwise later
    // tests would get 42 for every request.
    ~FixedIds() { qo::orvel::requests::netmessages::SetRequestIdSource(nullptr); }
  } fixed;
  SmartPtr<IStatusReadable> first = write("first");
  SmartPtr<IStatusReadable> second = write("second");
  // The id 42 still belongs to "first", so "second" is ended at once and not queued. Its caller
  // gets a finished readable instead of an exception.
  EXPECT_EQ(9u, StatusOf(second).status);
  EXPECT_EQ(0x80000000u, StatusOf(second).code);
  EXPECT_NE(9u, StatusOf(first).status);
  // Giving the refused one up leaves the live one alone.
  second.reset();
  EXPECT_EQ(1u, queued());
  connect();
  const auto messages = sent();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("first", messages[0].body);
  coreSocket->receive(0xDD, StatusMessage({{42, 9, 0, WireBytes()}}));
  poll();
  EXPECT_EQ(9u, StatusOf(first).status);
  EXPECT_EQ(0u, StatusOf(first).code);
}

TEST_F(NetworkRequestWriterTest, UnflushedBytesHoldBackTheNextRequest) {
  connect();
  const i32 busy = static_cast<i32>(0x8ABC5004u);
  // One result is used up per attempt to send. The first poll tries "a" three times and uses all
  // three.
  coreSocket->sendCodes = {busy, busy, busy};
  SmartPtr<IStatusReadable> a = write("a");
  SmartPtr<IStatusReadable> b = write("b");
  poll();  // "a" is handed over and stays in the socket; "b" is held back
  auto messages = sent();
  // sentData records attempts, not deliveries: these are three tries of one message.
  ASSERT_EQ(3u, messages.size());
  for (const auto& m : messages) EXPECT_EQ("a", m.body);
  EXPECT_EQ(1u, queued());
  {
    qo::vok::osdep::CriticalSectionLock hold(NetworkRequestWriterManager::g_TheCriticalSection);
    EXPECT_FALSE(writer->isFlushed());
  }
  poll();  // the flush gets "a" out
  // The fourth attempt at "a" succeeds, yet "b" stays queued: a poll that starts with unflushed
  // bytes does not go on to the next request.
  EXPECT_EQ(4u, sent().size());
  EXPECT_EQ(1u, queued());
  poll();
  messages = sent();
  ASSERT_EQ(5u, messages.size());
  EXPECT_EQ("b", messages[4].body);
  EXPECT_EQ(0u, queued());
}

TEST_F(NetworkRequestWriterTest, RequestsThatCannotBeSerialisedEndAndTheOthersGoOn) {
  connect();
  SmartPtr<IStatusReadable> memory =
      write("m", IRequestWritable::kFailRequest, TextRequest::kOutOfMemory);
  SmartPtr<IStatusReadable> other = write("o", IRequestWritable::kFailRequest, TextRequest::kOther);
  SmartPtr<IStatusReadable> connection =
      write("c", IRequestWritable::kFailRequest, TextRequest::kConnection);
  SmartPtr<IStatusReadable> fine = write("fine");
  // One poll goes through all four. The three failures end with their own codes, the connection
  // stays up, and "fine" is the one message on the wire.
  poll();
  EXPECT_EQ(9u, StatusOf(memory).status);
  EXPECT_EQ(0x8000001Eu, StatusOf(memory).code);
  EXPECT_EQ(9u, StatusOf(other).status);
  EXPECT_EQ(0xC00000C9u, StatusOf(other).code);
  EXPECT_EQ(9u, StatusOf(connection).status);
  EXPECT_EQ(0x80000777u, StatusOf(connection).code);
  const auto messages = sent();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("fine", messages[0].body);
}

TEST_F(NetworkRequestWriterTest, ALostConnectionEndsTheSentRequestsOnly) {
  connect();
  SmartPtr<IStatusReadable> sentFail = write("s1", IRequestWritable::kFailRequest);
  SmartPtr<IStatusReadable> sentKeep = write("s2", IRequestWritable::kKeepWaiting);
  poll();
  ASSERT_EQ(2u, sent().size());
  // The core takes nothing more: "w1" waits in the socket, "w2" in the queue.
  coreSocket->sendCodes = {static_cast<i32>(0x8ABC5004u), static_cast<i32>(0x8ABC5004u)};
  SmartPtr<IStatusReadable> taken = write("w1", IRequestWritable::kFailRequest);
  SmartPtr<IStatusReadable> queuedOne = write("w2", IRequestWritable::kFailRequest);
  poll();
  EXPECT_EQ(1u, queued());
  // State 6 reports the loss; the writer acts on it at the next poll.
  coreSocket->state(6, static_cast<i32>(0x8ABC5003u));
  poll();
  // Once a request has been taken, its disconnect choice no longer matters: kKeepWaiting ends just
  // like kFailRequest, and so does the one still held by the socket.
  for (const auto* r : {&sentFail, &sentKeep, &taken}) {
    EXPECT_EQ(9u, StatusOf(*r).status);
    EXPECT_EQ(0x80000005u, StatusOf(*r).code);
  }
  // Not sent yet: it waits for the next connection, whatever it asked for.
  EXPECT_NE(9u, StatusOf(queuedOne).status);
  EXPECT_EQ(1u, queued());
}

// A status that arrived just before the loss is not read on the next
// connection: the request it was for ended with the loss and stays ended.
TEST_F(NetworkRequestWriterTest, StatusesOfALostConnectionDoNotReopenItsRequests) {
  connect();
  SmartPtr<IStatusReadable> a = write("a", IRequestWritable::kFailRequest);
  poll();
  ASSERT_EQ(1u, sent().size());
  coreSocket->receive(0xDD, StatusMessage({{sent()[0].id, 20, 0, WireBytes()}}));
  // Both events are waiting when the next poll runs. The loss wins, and the status 20 received
  // before it must not turn up later.
  coreSocket->state(6, static_cast<i32>(0x8ABC5003u));
  poll();
  EXPECT_EQ(9u, StatusOf(a).status);
  // Replaces coreSocket with the new connection's socket; the next poll shows that nothing was
  // carried over from the old one.
  connect();
  poll();
  EXPECT_EQ(9u, StatusOf(a).status);
  EXPECT_EQ(0x80000005u, StatusOf(a).code);
}

TEST_F(NetworkRequestWriterTest, AFailedAttemptEndsTheWaitingRequestsThatAskForIt) {
  // A host whose lookups fail from the start.
  core->setReady("nowhere", true);
  core->setLookup("nowhere", 2, static_cast<i32>(0x8ABC0011u), 0, 0);
  // Takes the place of the fixture's writer in this test, so write() and queued() now speak of
  // this one. The first writer stays in the manager's map.
  writer = manager->findOrCreateWriter(u"nowhere", kService);
  SmartPtr<IStatusReadable> fail = write("f", IRequestWritable::kFailRequest);
  SmartPtr<IStatusReadable> keep = write("k", IRequestWritable::kKeepWaiting);
  // How many polls the failed attempt takes is not fixed, so the test polls until the first
  // request ends.
  ASSERT_TRUE(socket_test::waitUntil([&] {
    poll();
    return StatusOf(fail).status == 9;
  }));
  EXPECT_EQ(0x80000005u, StatusOf(fail).code);
  // Here the disconnect choice does matter: neither request was sent, and kKeepWaiting lets this
  // one wait for a later attempt.
  EXPECT_NE(9u, StatusOf(keep).status);
  // Both stay queued until their callers give them up.
  EXPECT_EQ(2u, queued());
  fail.reset();
  EXPECT_EQ(1u, queued());
}

TEST_F(NetworkRequestWriterTest, GivingUpASentRequestReleasesItsIdOnce) {
  connect();
  SmartPtr<IStatusReadable> r = write("r");
  poll();
  auto messages = sent();
  ASSERT_EQ(1u, messages.size());
  const u64 id = messages[0].id;
  r.reset();
  // The first poll sends the released id; the second shows that the id is not sent again.
  poll();
  poll();
  messages = sent();
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(1, messages[1].type);
  EXPECT_EQ(std::vector<u64>{id}, messages[1].releasedIds);
  // Its statuses no longer go anywhere.
  coreSocket->receive(0xDD, StatusMessage({{id, 9, 0, WireBytes()}}));
  poll();
}

TEST_F(NetworkRequestWriterTest, GivingUpAQueuedRequestSendsNothing) {
  SmartPtr<IStatusReadable> r = write("r");
  EXPECT_EQ(1u, queued());
  r.reset();
  // The peer has not seen the id, so taking the request out of the queue is enough and no release
  // message follows.
  EXPECT_EQ(0u, queued());
  connect();
  poll();
  EXPECT_TRUE(sent().empty());
}

TEST_F(NetworkRequestWriterTest, AnIdleWriterRetiresOnItsSixtyThousandthPoll) {
  // A reference outside the map counts as use, so the fixture's own would keep the writer from
  // ever looking idle.
  writer.reset();  // only the manager's map holds it now
  // With a limit of 60000 this makes 59989 polls, 11 short of retiring the writer.
  for (u32 i = 1; i < NetworkRequestWriter::kIdleLimit - 10; ++i) poll();
  {
    // One busy poll starts the count again.
    SmartPtr<NetworkRequestWriter> held = manager->findWriter(kPeerHost, kService);
    // The held reference makes this poll a busy one. Without the restart, the writer would go
    // after a few more polls and the loop below would find it missing.
    poll();
  }
  // 59999 idle polls leave the writer in place; the next one reaches the limit and removes it from
  // the map.
  for (u32 i = 1; i < NetworkRequestWriter::kIdleLimit; ++i) poll();
  EXPECT_EQ(1u, manager->writerCount());
  poll();
  EXPECT_EQ(0u, manager->writerCount());
}

}  // namespace
}  // namespace transport_test

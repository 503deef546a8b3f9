/*
 * Tests the object that links a queued or sent request to the callers reading its status. The
 * writer's map holds one kind of reference to a reader and callers hold another through
 * getStatusReadable. When the last caller reference goes, the reader calls releaseRequest on its
 * writer, which unqueues the request or notes its id for release. FakeWriter does that bookkeeping
 * in small, so the tests can follow reference counts, the queue and the lifetime of the request.
 * The reader and FakeWriter share one critical section, which must outlive both.
 */
#include "qo/orvel/requests/netwriter/NetworkStatusReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "qo/orvel/requests/BaseRequest.h"

using namespace qo::orvel::requests;
using namespace qo::orvel::requests::netwriter;
using qo::vok::SmartPtr;
using qo::vok::u32;
using qo::vok::u64;
using qo::vok::WString;

namespace {

class TrackedRequest : public BaseRequest {
 public:
  explicit TrackedRequest(bool* gone) : BaseRequest(1, nullptr), gone_(gone) {}
  // Reports the end of the request through a flag owned by the test, which has to outlive the
  // request.
  ~TrackedRequest() override { *gone_ = true; }
  _GUID getRequestType() const override { return _GUID{}; }
  u32 process() override { return 0; }

 private:
  bool* gone_;
};

// What a network request writer does for its readers, in miniature.
class FakeWriter : public RequestReleaser {
 public:
  explicit FakeWriter(qo::vok::osdep::CriticalSection* lock) : lock_(lock) {}

  // The lock is held until the readable exists. Before that the reader counts as dead, since no
  // caller refers to it yet.
  SmartPtr<IStatusReadable> write(const SmartPtr<IRequest>& request, u64 id,
                                  IRequestWritable::OnDisconnect onDisconnect) {
    qo::vok::osdep::CriticalSectionLock hold(*lock_);
    SmartPtr<NetworkStatusReader> reader(new NetworkStatusReader(lock_, this, request, id, onDisconnect));
    // The map and the queue share the id: the map keeps the reader, the queue a second reference
    // to the request.
    readers[id] = reader;
    queue.push_back(std::make_pair(request, id));
    return reader->getStatusReadable();
  }
  // Takes the oldest request for sending.
  void take() {
    // The queue must not be empty. Popping and dropRequest() give up the writer's two references
    // to the request, and a reader without a request is how releaseRequest recognises one already
    // sent.
    qo::vok::osdep::CriticalSectionLock hold(*lock_);
    const u64 id = queue.front().second;
    queue.pop_front();
    readers[id]->dropRequest();
  }

  void releaseRequest(NetworkStatusReader* reader) override {
    ++releaseCalls;
    // Id and request are read before the erase, because erasing drops the map's reference and the
    // reader must not be relied on after that. Unlike write() and take(), this method takes no
    // lock itself.
    const u64 id = reader->getId();
    const bool taken = !reader->getRequest();
    readers.erase(id);
    if (taken) {
      // A sent request is known to the peer, so its id is kept for release; a queued one just
      // leaves the queue.
      releasedIds.push_back(id);
    } else {
      auto it = std::find_if(queue.begin(), queue.end(), [id](const auto& e) { return e.second == id; });
      if (it != queue.end()) queue.erase(it);
    }
  }

  std::map<u64, SmartPtr<NetworkStatusReader>> readers;
  std::deque<std::pair<SmartPtr<IRequest>, u64>> queue;
  std::vector<u64> releasedIds;
  int releaseCalls = 0;

 private:
  qo::vok::osdep::CriticalSection* lock_;
};

class NetworkStatusReaderTest : public ::testing::Test {
 protected:
  // Declared before writer_, which keeps its address, and so destroyed after it.
  qo::vok::osdep::CriticalSection lock_;
  FakeWriter writer_{&lock_};
};

TEST_F(NetworkStatusReaderTest, SetStatusChangesStatusAndCodeOnly) {
  bool gone = false;
  SmartPtr<IStatusReadable> readable = writer_.write(new TrackedRequest(&gone), 1, IRequestWritable::kFailRequest);
  NetworkStatusReader* reader = writer_.readers[1].get();
  reader->setStatus(kStatusFinished, kCodeConnectionLost, WString(u"not kept"));
  ConnectionStatus status = kStatusUnknown;
  u32 code = 0;
  // Starts non-empty to show that getStatus overwrites it, with the empty text and not with the
  // one passed to setStatus.
  WString message(u"x");
  readable->getStatus(status, code, message);
  EXPECT_EQ(status, kStatusFinished);
  EXPECT_EQ(code, kCodeConnectionLost);
  EXPECT_TRUE(message.empty());
  // A local change sets no field bits; those mark what a peer's block has brought.
  EXPECT_EQ(reader->getStatusBlock().fieldMask, 0);
}

TEST_F(NetworkStatusReaderTest, APeersMessageSurvivesLocalStatusChanges) {
  bool gone = false;
  SmartPtr<IStatusReadable> readable = writer_.write(new TrackedRequest(&gone), 1, IRequestWritable::kFailRequest);
  NetworkStatusReader* reader = writer_.readers[1].get();
  StatusBlock received;
  // The mask names what the block carries: message, second progress number and return value.
  // Progress numbers outside it keep their defaults, read below as 1, 1 and 0.
  received.fieldMask = StatusBlock::kMessage | StatusBlock::kProgressNumber2 | StatusBlock::kReturnValue;
  received.message = u"from the peer";
  received.progressNumber2 = 42;
  received.returnValue.setDouble(2.0);
  reader->mergeStatus(received);
  // The last round, i = 2, leaves code 2, while the peer's message stays through all three.
  for (u32 i = 0; i < 3; ++i) reader->setStatus(static_cast<ConnectionStatus>(i), i, WString(u"local"));

  ConnectionStatus status;
  u32 code;
  WString message;
  readable->getStatus(status, code, message);
  EXPECT_EQ(message, WString(u"from the peer"));
  EXPECT_EQ(code, 2u);
  WString t1, t2;
  u32 n1 = 0, n2 = 0, n3 = 0, n4 = 0;
  readable->getProgress(t1, n1, n2, t2, n3, n4);
  EXPECT_EQ(n1, 1u);
  EXPECT_EQ(n2, 42u);
  EXPECT_EQ(n3, 1u);
  EXPECT_EQ(n4, 0u);
  VarData value;
  readable->getReturnValue(value);
  double d = 0;
  EXPECT_TRUE(value.getDouble(d));
  EXPECT_EQ(d, 2.0);
  // Local progress and return values are not taken.
  reader->setProgress(WString(u"a"), 5, 5, WString(u"b"), 5, 5);
  VarData other("ignored");
  reader->setReturnValue(other);
  readable->getProgress(t1, n1, n2, t2, n3, n4);
  EXPECT_EQ(n1, 1u);
  readable->getReturnValue(value);
  // Still the peer's double; the string value passed in was ignored.
  EXPECT_EQ(value.getTypeCode(), VAR_DOUBLE);
}

TEST_F(NetworkStatusReaderTest, AReaderNeverHandedOutIsDeadButNotGivenUp) {
  bool gone = false;
  {
    qo::vok::osdep::CriticalSectionLock hold(lock_);
    SmartPtr<NetworkStatusReader> reader(
        new NetworkStatusReader(&lock_, &writer_, new TrackedRequest(&gone), 7, IRequestWritable::kFailRequest));
    writer_.readers[7] = reader;
    EXPECT_TRUE(reader->isRequestDead());
    // One reference from the map and one from the local handle, neither of them a caller's.
    EXPECT_EQ(reader->getReferenceCount(), 2u);
    reader = nullptr;  // only the count falls
    EXPECT_EQ(writer_.readers[7]->getReferenceCount(), 1u);
    // The count fell to one without a give-up: what matters is the last caller reference going,
    // not the total.
    EXPECT_EQ(writer_.releaseCalls, 0);
    writer_.readers.clear();
  }
  EXPECT_EQ(writer_.releaseCalls, 0);
  EXPECT_TRUE(gone);
}

TEST_F(NetworkStatusReaderTest, DroppingTheLastCallerReferenceOfAQueuedRequestUnqueuesIt) {
  bool gone = false;
  SmartPtr<IStatusReadable> readable = writer_.write(new TrackedRequest(&gone), 3, IRequestWritable::kFailRequest);
  SmartPtr<IStatusReadable> second(readable);
  ASSERT_EQ(writer_.queue.size(), 1u);
  EXPECT_FALSE(writer_.readers[3]->isRequestDead());
  // The two handles are separate caller references, and the request stays queued as long as one is
  // left.
  second = nullptr;  // one caller reference is left
  EXPECT_EQ(writer_.releaseCalls, 0);
  readable = nullptr;
  EXPECT_EQ(writer_.releaseCalls, 1);
  EXPECT_TRUE(writer_.queue.empty());
  EXPECT_TRUE(writer_.readers.empty());
  EXPECT_TRUE(writer_.releasedIds.empty());
  EXPECT_TRUE(gone);  // the reader went, and the request with it, unsent
}

TEST_F(NetworkStatusReaderTest, DroppingARequestAlreadySentReleasesItsId) {
  bool gone = false;
  // The id needs more than 32 bits, so one cut to u32 on the way would not match below.
  SmartPtr<IStatusReadable> readable = writer_.write(new TrackedRequest(&gone), 0xABCDEF0123ull,
                                                     IRequestWritable::kKeepWaiting);
  EXPECT_EQ(writer_.readers[0xABCDEF0123ull]->getOnDisconnect(), IRequestWritable::kKeepWaiting);
  writer_.take();
  // The queue's reference went with take() and the writer keeps no copy, so the request ends while
  // its reader lives on for the status.
  EXPECT_TRUE(gone);  // the reader's reference was the last
  readable = nullptr;
  EXPECT_EQ(writer_.releaseCalls, 1);
  EXPECT_EQ(writer_.releasedIds, std::vector<u64>{0xABCDEF0123ull});
  EXPECT_TRUE(writer_.readers.empty());
}

// A writer whose give-up fails (out of memory for the released id) must not
// let that leave a release, which runs in handle destructors.
class FailingWriter : public RequestReleaser {
 public:
  void releaseRequest(NetworkStatusReader* reader) override {
    // Erases before it throws, so the map's reference is gone although the call fails.
    map.erase(reader->getId());
    throw std::bad_alloc();
  }
  std::map<u64, SmartPtr<NetworkStatusReader>> map;
};

TEST_F(NetworkStatusReaderTest, AFailedGiveUpStillReleases) {
  FailingWriter failing;
  bool gone = false;
  SmartPtr<IStatusReadable> readable;
  {
    qo::vok::osdep::CriticalSectionLock hold(lock_);
    SmartPtr<NetworkStatusReader> reader(
        new NetworkStatusReader(&lock_, &failing, new TrackedRequest(&gone), 9, IRequestWritable::kFailRequest));
    failing.map[9] = reader;
    // Handed out under the lock. The local handle goes at the end of this scope and leaves the map
    // and the caller as holders.
    readable = reader->getStatusReadable();
  }
  // The bad_alloc from releaseRequest has to be stopped inside the release. An exception leaving a
  // destructor ends the program, since destructors are noexcept by default.
  EXPECT_NO_THROW(readable = nullptr);
  EXPECT_TRUE(failing.map.empty());
  // Despite the failure, reader and request are destroyed and nothing stays behind.
  EXPECT_TRUE(gone);
}

}  // namespace

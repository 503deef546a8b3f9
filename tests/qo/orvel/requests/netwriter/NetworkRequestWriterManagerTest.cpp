/*
 * Tests the process-wide manager that hands out request writers, from registration to removal.
 * NewNetworkRequestWriterManager fills the fixture's handle and registers the manager in
 * g_TheManager, where GetRequestWriter finds it; dropping the handle unregisters it again. Since
 * that registration is shared by the whole process, a test must let go of its manager before
 * another one can be made. With a polling task, requests travel without help from the test;
 * without one they stay queued.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TransportPeer.h"
#include "qo/orvel/requests/BaseRequest.h"
#include "qo/orvel/requests/netwriter/NetworkRequestWriterManager.h"
#include "testing/ExpectThrowAt.h"

namespace transport_test {
namespace {

using qo::orvel::requests::BaseRequest;
using qo::orvel::requests::ConnectionStatus;
using qo::orvel::requests::IRequest;
using qo::orvel::requests::IRequestWritable;
using qo::orvel::requests::IStatusReadable;
using qo::orvel::requests::netwriter::GetRequestWriter;
using qo::orvel::requests::netwriter::INetworkWriter;
using qo::orvel::requests::netwriter::NetworkRequestWriterManager;
using qo::orvel::requests::netwriter::NewNetworkRequestWriterManager;
using qo::vok::SmartPtr;
using qo::vok::WString;

// The source name that exceptions thrown by the manager are expected to report, compared together
// with a fixed position.
const char* const kManagerFile = "qo/orvel/requests/netwriter/NetworkRequestWriterManager";

class EmptyRequest : public BaseRequest {
 public:
  EmptyRequest() : BaseRequest(1, nullptr) {}
  _GUID getRequestType() const override { return _GUID{7, 7, 7, {7}}; }
  u32 process() override { return 0; }
};

// Keeps the status and drops code and message, so a test that cares about the code has to ask
// getStatus itself.
u32 StatusOf(const SmartPtr<IStatusReadable>& readable) {
  ConnectionStatus s = qo::orvel::requests::kStatusUnknown;
  u32 code = 0;
  WString message;
  readable->getStatus(s, code, message);
  return s;
}

class WriterManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here makes googletest skip the test body, so no test runs without a working
    // root.
    ASSERT_TRUE(root.ok());
    core = PeerCore();
  }
  void TearDown() override {
    // Goes before the core its sockets run on. A manager left registered would also make the next
    // test's NewNetworkRequestWriterManager throw MultipleRegistration.
    manager.reset();
    core.reset();
  }
  socket_test::ControllerRoot root;
  SmartPtr<CoreDouble> core;
  SmartPtr<INetworkWriter> manager;
};

TEST_F(WriterManagerTest, WithoutAManagerThereAreNoWriters) {
  // The first call checks the error code, the second the reported position; the call must fail the
  // same way both times, leaving no half-made manager behind.
  try {
    GetRequestWriter(kPeerHost, kService);
    FAIL() << "no exception";
  } catch (const qo::vok::exception::UnregisteredLibrary& e) {
    EXPECT_EQ(0x8ABC7002u, e.getErrorCode());
  }
  EXPECT_THROW_AT(qo::vok::exception::UnregisteredLibrary, GetRequestWriter(kPeerHost, kService),
                  kManagerFile, 77);
}

TEST_F(WriterManagerTest, OneWriterPerHostAndServiceWhateverTheirCase) {
  NewNetworkRequestWriterManager(manager, OrvelSessionPtr(), false, false);
  SmartPtr<IRequestWritable> a = GetRequestWriter(kPeerHost, kService);
  // The same host and service in other letter case must find the first writer, not make another.
  // Three lookups therefore leave two writers: a and b share one, AnotherService has its own.
  SmartPtr<IRequestWritable> b = GetRequestWriter(u"PEER", u"vexo_orvelrequestprocessor");
  SmartPtr<IRequestWritable> other = GetRequestWriter(kPeerHost, u"AnotherService");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == other);
  EXPECT_EQ(2u, static_cast<NetworkRequestWriterManager*>(manager.get())->writerCount());
}

TEST_F(WriterManagerTest, ASecondManagerIsRefusedAndTheFirstStays) {
  NewNetworkRequestWriterManager(manager, OrvelSessionPtr(), false, false);
  // Stays empty, because the refusal comes before the output handle is set.
  SmartPtr<INetworkWriter> second;
  try {
    NewNetworkRequestWriterManager(second, OrvelSessionPtr(), false, false);
    FAIL() << "no exception";
  } catch (const qo::vok::exception::MultipleRegistration& e) {
    EXPECT_EQ(0x8ABC700Cu, e.getErrorCode());
    EXPECT_STREQ(kManagerFile, e.getFile());
    EXPECT_EQ(96u, e.getLine());
  }
  EXPECT_FALSE(second);
  // The failed attempt must not have replaced or cleared the registration, and the first manager
  // must still hand out writers.
  EXPECT_EQ(manager.get(), static_cast<INetworkWriter*>(NetworkRequestWriterManager::g_TheManager));
  EXPECT_TRUE(GetRequestWriter(kPeerHost, kService));
  manager.reset();
  // g_TheManager holds no reference of its own: dropping the one handle is enough to end the
  // manager and clear the pointer.
  EXPECT_EQ(nullptr, NetworkRequestWriterManager::g_TheManager);
}

TEST_F(WriterManagerTest, ThePollingTaskSendsAndMergesUntilTheManagerGoes) {
  // The third argument asks for the polling task, as hasThread confirms.
  NewNetworkRequestWriterManager(manager, OrvelSessionPtr(), true, false);
  EXPECT_TRUE(static_cast<NetworkRequestWriterManager*>(manager.get())->hasThread());
  SmartPtr<IStatusReadable> status;
  {
    // The peer answers a message with status 9 and code 0 for the same id. It works on the core,
    // so its scope ends before the manager and core go.
    Peer peer(*core, [](const SentMessage& m) {
      return std::vector<std::string>{StatusMessage({{m.id, 9, 0, WireBytes()}})};
    });
    SmartPtr<IRequestWritable> writer = GetRequestWriter(kPeerHost, kService);
    status = writer->write(SmartPtr<IRequest>(new EmptyRequest), IRequestWritable::kFailRequest);
    // Sending and merging happen on the polling task, so the test has to wait for the result
    // instead of reading it at once.
    EXPECT_TRUE(socket_test::waitUntil([&] { return StatusOf(status) == 9; }));
    ASSERT_EQ(1u, peer.received().size());
    EXPECT_EQ(4, peer.received()[0].type);
  }
  status.reset();
  manager.reset();
  EXPECT_EQ(nullptr, NetworkRequestWriterManager::g_TheManager);
}

TEST_F(WriterManagerTest, WithoutPollingTaskNothingIsSent) {
  NewNetworkRequestWriterManager(manager, OrvelSessionPtr(), false, false);
  EXPECT_FALSE(static_cast<NetworkRequestWriterManager*>(manager.get())->hasThread());
  SmartPtr<IRequestWritable> writer = GetRequestWriter(kPeerHost, kService);
  SmartPtr<IStatusReadable> status =
      writer->write(SmartPtr<IRequest>(new EmptyRequest), IRequestWritable::kFailRequest);
  // Leaves a task that should not exist time to do something before the checks.
  taskDelay(50);
  EXPECT_EQ(0u, StatusOf(status));
  // Passes with no sockets at all as well as with sockets that carried nothing.
  for (size_t i = 0; i < core->socketCount(); ++i) EXPECT_TRUE(core->socket(i)->sentData().empty());
}

}  // namespace
}  // namespace transport_test

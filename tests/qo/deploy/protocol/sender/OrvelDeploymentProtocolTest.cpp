/*
 * Runs OrvelDeploymentProtocol against a scripted peer on a core double and checks the HRESULT,
 * the out-parameters and the bytes sent. The fixture's script says how the peer answers, startPeer
 * hooks it to incoming messages, make builds the protocol, and connect has to succeed before
 * BlockingSend puts anything on the wire. Answers travel back as status messages carrying the id
 * of the request, and the protocol waits for them up to a time-out. The last test needs no peer
 * and drives the waiting loop with a fake status object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qo/deploy/protocol/requests/ClientDeploymentConnectionRequest.h"
#include "qo/deploy/protocol/requests/HostAssemblyDeploymentRequest.h"
#include "qo/deploy/protocol/sender/HostProtocolFactory.h"
#include "qo/deploy/protocol/sender/OrvelDeploymentProtocol.h"
#include "qo/orvel/requests/StatusReadable.h"
#include "qo/orvel/requests/netwriter/TransportPeer.h"
#include "testing/ExpectThrowAt.h"

namespace transport_test {
namespace {

using qo::deploy::protocol::IHostProtocol;
using qo::deploy::protocol::sender::OrvelDeploymentProtocol;
using qo::orvel::requests::ConnectionStatus;
using qo::orvel::requests::IStatusReadable;
using qo::vok::RelTime;
using qo::vok::SmartPtr;

// The bytes differ within this GUID and from those of kHandler, so a swapped field or a mix-up of
// the two shows in the compared bytes.
constexpr _GUID kConnection = {0x11223344u, 0x5566u, 0x7788u, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr _GUID kHandler = {
    0xA1A2A3A4u, 0xB1B2u, 0xC1C2u, {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8}};

bool IsConnection(const SentMessage& m) {
  return SameGuid(m.requestType, qo::deploy::protocol::requests::kConnectionId);
}

// What the request processor answers: to the connection request, then to
// each deployment request.
struct Script {
  // An empty list means silence, which leaves the protocol to run into its time-out.
  std::vector<std::string> connection(u64 id) const {
    if (!answerConnection) return {};
    return {StatusMessage({{id, connectionStatus, connectionCode, connectionValue}})};
  }
  // An item gets two statuses: 3 without a value, then 9 with the scripted code and value. The
  // protocol has to wait past the first and take its result from the second.
  std::vector<std::string> item(u64 id) const {
    if (!answerItems) return {};
    return {StatusMessage({{id, 3, 0, WireBytes()}}),
            StatusMessage({{id, 9, itemCode, itemValue}})};
  }
  // The defaults describe a peer that accepts the connection with the number 2 and answers items
  // with result 0, reply state 0 and no data, so a test sets just what it changes.
  bool answerConnection = true;
  u32 connectionStatus = 20;
  u32 connectionCode = 0;
  WireBytes connectionValue = DoubleValue(2.0);
  bool answerItems = true;
  u32 itemCode = 0;
  WireBytes itemValue = RawValue(ReplyPacket(0, 0, {}));
};

// Shortens a copy, to end a reply packet inside a chosen field.
std::vector<u8> Cut(std::vector<u8> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

class OrvelDeploymentProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.ok());
    core = PeerCore();
    // A tick is counted as a millisecond: 2 seconds are 2000 ticks.
    previousTimeout = OrvelDeploymentProtocol::setConnectTimeout(RelTime(static_cast<i32>(2)));
  }
  // The time-out is static and would carry over into later tests, so it is put back. The protocol
  // goes first, then the peer, which was built on *core, and the core last.
  void TearDown() override {
    protocol.reset();
    peer.reset();
    OrvelDeploymentProtocol::setConnectTimeout(previousTimeout);
    core.reset();
  }
  void startPeer() {
    // The script is read when a message arrives, not when the peer is built, so tests fill it in
    // before startPeer and leave it alone while requests are under way.
    peer.reset(new Peer(*core, [this](const SentMessage& m) {
      return IsConnection(m) ? script.connection(m.id) : script.item(m.id);
    }));
  }
  void make() { protocol.reset(new OrvelDeploymentProtocol(u"peer")); }
  HRESULT connect(uint32_t& value) { return protocol->Connect(kConnection, &value); }
  // Leaves out whatever else the peer has recorded, so the sizes compared in the tests count
  // requests alone.
  std::vector<SentMessage> requests() {
    std::vector<SentMessage> out;
    for (const SentMessage& m : peer->received()) {
      if (m.type == 4) out.push_back(m);
    }
    return out;
  }

  socket_test::ControllerRoot root;
  SmartPtr<CoreDouble> core;
  Script script;
  std::unique_ptr<Peer> peer;
  std::unique_ptr<OrvelDeploymentProtocol> protocol;
  RelTime previousTimeout;
};

TEST_F(OrvelDeploymentProtocolTest, ConnectsOnceAndTakesTheTargetsNumber) {
  startPeer();
  make();
  uint32_t value = 0;
  // A null out-pointer is refused before anything is sent: the single request counted below
  // belongs to the second call.
  EXPECT_EQ(static_cast<HRESULT>(0x80DF0007), protocol->Connect(kConnection, nullptr));
  EXPECT_EQ(S_OK, connect(value));
  EXPECT_EQ(2u, value);
  auto sent = requests();
  ASSERT_EQ(1u, sent.size());
  EXPECT_TRUE(IsConnection(sent[0]));
  // The connection GUID travels in the request body (little-endian Data1).
  EXPECT_NE(std::string::npos, sent[0].body.find(std::string("\x44\x33\x22\x11", 4)));

  // Connecting again gives S_OK without a request and without writing value, so 77 stays. A caller
  // must keep the number from the first call.
  value = 77;
  EXPECT_EQ(S_OK, connect(value));
  EXPECT_EQ(77u, value);
  EXPECT_EQ(1u, requests().size());

  // After Disconnect a new connection request goes out.
  EXPECT_EQ(S_OK, protocol->Disconnect());
  EXPECT_EQ(S_OK, connect(value));
  EXPECT_TRUE(socket_test::waitUntil([&] { return requests().size() == 2; }));
}

// A double within the range of a u32 is cut down to a whole number: 7.9 gives 7. Other answers
// fall back to 1 and the connection still succeeds, so 4294967296, one past the range, gives 1 and
// not a wrapped 0.
TEST_F(OrvelDeploymentProtocolTest, AnAnswerThatIsNoVersionNumberGivesOne) {
  const struct {
    const char* name;
    WireBytes answer;
    u32 version;
  } cases[] = {
      {"not a number", RawValue({1}), 1},
      {"a fraction", DoubleValue(7.9), 7},
      {"the largest", DoubleValue(4294967295.0), 0xFFFFFFFFu},
      {"beyond the range", DoubleValue(4294967296.0), 1},
      {"negative", DoubleValue(-3.0), 1},
      {"not a number at all", DoubleValue(std::nan("")), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script.connectionValue = c.answer;
    startPeer();
    make();
    uint32_t value = 0;
    EXPECT_EQ(S_OK, connect(value));
    EXPECT_EQ(c.version, value);
    // Client before peer, as in TearDown, and both before the next pass starts a new pair on the
    // same core.
    protocol.reset();
    peer.reset();
  }
}

// A failure code in the answer gives 0x80DF000A. Silence lasts until the limit from SetUp and
// gives 0x80DF0019; so does status 9 with code 0, which ends the request without the status 20 of
// an accepted connection. The caller's value stays at 5.
TEST_F(OrvelDeploymentProtocolTest, ConnectFailuresBecomeResults) {
  struct Case {
    const char* name;
    bool answer;
    u32 status;
    u32 code;
    HRESULT expected;
  } cases[] = {
      {"the request failed", true, 9, 0x80000005u, static_cast<HRESULT>(0x80DF000A)},
      {"no answer", false, 0, 0, static_cast<HRESULT>(0x80DF0019)},
      {"finished without failure", true, 9, 0, static_cast<HRESULT>(0x80DF0019)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.answerConnection = c.answer;
    script.connectionStatus = c.status;
    script.connectionCode = c.code;
    startPeer();
    make();
    uint32_t value = 5;
    EXPECT_EQ(c.expected, connect(value));
    EXPECT_EQ(5u, value);
    protocol.reset();
    peer.reset();
  }
}

TEST_F(OrvelDeploymentProtocolTest, BlockingSendBeforeConnectSendsNothing) {
  startPeer();
  make();
  uint32_t length = 9;
  // A recognizable non-null address. Together with the 9 it shows that neither out-parameter is
  // written. S_OK from an unconnected protocol therefore does not mean that the payload was sent.
  uint8_t* reply = reinterpret_cast<uint8_t*>(&length);
  const uint8_t payload[3] = {1, 2, 3};
  EXPECT_EQ(S_OK, protocol->BlockingSend(kHandler, 3, payload, length, reply, 5));
  EXPECT_EQ(9u, length);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&length), reply);
  EXPECT_TRUE(requests().empty());
}

// The target's result 3 becomes the HRESULT. It is non-negative and so a success, which is why the
// 16 data bytes are handed over with it.
TEST_F(OrvelDeploymentProtocolTest, APayloadTravelsAsAPacketAndItsReplyComesBack) {
  std::vector<u8> data(16);
  for (u8 i = 0; i < 16; ++i) data[i] = static_cast<u8>(0xF0 + i);
  script.itemValue = RawValue(ReplyPacket(3, 0, data));
  startPeer();
  make();
  uint32_t value = 0;
  ASSERT_EQ(S_OK, connect(value));
  const uint8_t payload[5] = {'h', 'e', 'l', 'l', 'o'};
  uint32_t length = 0;
  uint8_t* reply = nullptr;
  EXPECT_EQ(3, protocol->BlockingSend(kHandler, 5, payload, length, reply, 5));
  ASSERT_EQ(16u, length);
  ASSERT_NE(nullptr, reply);
  EXPECT_EQ(0, std::memcmp(reply, data.data(), 16));
  // The reply buffer belongs to the caller and is released with free.
  std::free(reply);

  const auto sent = requests();
  ASSERT_EQ(2u, sent.size());
  EXPECT_TRUE(SameGuid(sent[1].requestType, qo::deploy::protocol::requests::kAssemblyId));
  // Two empty sections, then the packet in network order.
  const std::string& body = sent[1].body;
  // An empty section takes 6 bytes, so the packet starts at 12 and the body has 12 + 44 + 5 = 61
  // bytes. The length inside the packet leaves the sections out: 44 + 5 = 49.
  ASSERT_EQ(12u + 44u + 5u, body.size());
  const u8* packet = reinterpret_cast<const u8*>(body.data()) + 12;
  EXPECT_EQ(0, std::memcmp(packet, "DPLY", 4));
  EXPECT_EQ(49u, qo::vok::LoadBE32(packet + 4));
  EXPECT_EQ(kHandler.Data1, qo::vok::LoadBE32(packet + 16));
  EXPECT_EQ(kHandler.Data2, qo::vok::LoadBE16(packet + 20));
  EXPECT_EQ(0, std::memcmp(packet + 24, kHandler.Data4, 8));
  EXPECT_EQ(5u, qo::vok::LoadBE32(packet + 40));
  EXPECT_EQ(0, std::memcmp(packet + 44, "hello", 5));
}

// The target's failure wins over the reply state, and a non-zero state over a missing data length.
// The state occupies bytes 44 to 47 and the data length 64 to 67: 48 bytes suffice for a refusal,
// 47 hold no whole state, and with state 0 a packet of 67 lacks the last byte of the length. A raw
// value of zero bytes is a success, unlike one of 4 bytes.
TEST_F(OrvelDeploymentProtocolTest, RepliesAndFailuresBecomeResults) {
  struct Case {
    const char* name;
    u32 code;
    WireBytes value;
    HRESULT expected;
  } cases[] = {
      {"the target's failure", 0, RawValue(ReplyPacket(0x80DF0012u, 1, {1, 2})),
       static_cast<HRESULT>(0x80DF0012)},
      {"reply state not 0", 0, RawValue(ReplyPacket(0, 1, {})), static_cast<HRESULT>(0x80DF0001)},
      {"no data", 0, RawValue(ReplyPacket(0, 0, {})), S_OK},
      {"a value without bytes", 0, RawValue({}), S_OK},
      {"not raw bytes", 0, DoubleValue(1.0), static_cast<HRESULT>(0x80DF000D)},
      {"no value at all", 0, WireBytes(), static_cast<HRESULT>(0x80DF000D)},
      {"shorter than a header", 0, RawValue({'D', 'P', 'L', 'Y'}),
       static_cast<HRESULT>(0x80DF000D)},
      {"a refusal without a reply record", 0, RawValue(Cut(ReplyPacket(0, 1, {}), 48)),
       static_cast<HRESULT>(0x80DF0001)},
      {"no reply state", 0, RawValue(Cut(ReplyPacket(0, 1, {}), 47)),
       static_cast<HRESULT>(0x80DF000D)},
      {"no data length", 0, RawValue(Cut(ReplyPacket(0, 0, {}), 67)),
       static_cast<HRESULT>(0x80DF000D)},
      {"the request failed", 0x80000005u, WireBytes(), static_cast<HRESULT>(0x80DF000A)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.itemCode = c.code;
    script.itemValue = c.value;
    startPeer();
    make();
    uint32_t value = 0;
    ASSERT_EQ(S_OK, connect(value));
    uint32_t length = 0;
    uint8_t* reply = nullptr;
    EXPECT_EQ(c.expected, protocol->BlockingSend(kHandler, 0, nullptr, length, reply, 5));
    // Holds even for the first case, whose packet carries two data bytes: a failing result hands
    // none of them over.
    EXPECT_EQ(nullptr, reply);
    EXPECT_EQ(0u, length);
    protocol.reset();
    peer.reset();
  }
}

TEST_F(OrvelDeploymentProtocolTest, AReplyClaimingMoreDataThanItHoldsIsRefused) {
  std::vector<u8> packet = ReplyPacket(0, 0, {1, 2, 3, 4});
  // The packet is in network order, with 4 data bytes after the 68 of header and reply record.
  // With 5 claimed, copying by that number would read one byte past the end.
  qo::vok::StoreBE32(packet.data() + 64, 5);
  script.itemValue = RawValue(packet);
  startPeer();
  make();
  uint32_t value = 0;
  ASSERT_EQ(S_OK, connect(value));
  uint32_t length = 0;
  uint8_t* reply = nullptr;
  EXPECT_EQ(static_cast<HRESULT>(0x80DF000D),
            protocol->BlockingSend(kHandler, 0, nullptr, length, reply, 5));
  EXPECT_EQ(nullptr, reply);
}

// Tells two results apart: a wait that runs out gives 0x80DF0019, a connection that drops gives
// 0x80DF000A.
TEST_F(OrvelDeploymentProtocolTest, SendTimeoutsAndLostConnections) {
  script.answerItems = false;
  startPeer();
  make();
  uint32_t value = 0;
  ASSERT_EQ(S_OK, connect(value));
  uint32_t length = 0;
  uint8_t* reply = nullptr;
  // 0 seconds: the first look decides.
  EXPECT_EQ(static_cast<HRESULT>(0x80DF0019),
            protocol->BlockingSend(kHandler, 0, nullptr, length, reply, 0));
  EXPECT_EQ(static_cast<HRESULT>(0x80DF0019),
            protocol->BlockingSend(kHandler, 0, nullptr, length, reply, 1));
  // A request already sent fails with the connection.
  const size_t before = requests().size();
  // The drop must follow the arrival of the request, so the thread waits for the count to pass the
  // earlier one while BlockingSend blocks below. The 60 seconds there keep the time-out from
  // deciding first.
  std::thread dropper([&] {
    socket_test::waitUntil([&] { return requests().size() > before; });
    peer->dropConnection();
  });
  EXPECT_EQ(static_cast<HRESULT>(0x80DF000A),
            protocol->BlockingSend(kHandler, 0, nullptr, length, reply, 60));
  // The lambda uses locals of this test by reference, and destroying a thread that is still
  // joinable would end the process.
  dropper.join();
  EXPECT_EQ(nullptr, reply);
}

TEST_F(OrvelDeploymentProtocolTest, ASendTheCoreRefusesFailsAtOnce) {
  startPeer();
  make();
  uint32_t value = 0;
  ASSERT_EQ(S_OK, connect(value));
  // The newest socket is the one that connect has just opened, so this lookup has to come after
  // it.
  XTSocketDouble* connected = core->socket(core->socketCount() - 1);
  {
    // The inner block gives the lock back before BlockingSend uses the socket.
    std::lock_guard<std::mutex> guard(connected->lock);
    connected->sendCodes = {static_cast<i32>(0x80004005u)};
  }
  uint32_t length = 0;
  uint8_t* reply = nullptr;
  // The ticks are unsigned, so the difference stays right when the counter wraps in between.
  const u32 start = tickGet();
  EXPECT_EQ(static_cast<HRESULT>(0x80DF000A),
            protocol->BlockingSend(kHandler, 0, nullptr, length, reply, 20));
  // A few polling passes, not the 20 seconds of the time-out.
  EXPECT_LT(tickGet() - start, 2000u);
  EXPECT_EQ(nullptr, reply);
}

// No peer runs and nothing is connected. The oversized payload still gets 0x80DF0009, where a
// small one on an unconnected protocol gives S_OK, so the size is judged before the connection.
// 0xFFFFFFFF plus the 44-byte header does not fit 32 bits.
TEST_F(OrvelDeploymentProtocolTest, NotSupportedAndDoNothingOperations) {
  make();
  uint32_t length = 0;
  uint8_t* reply = nullptr;
  EXPECT_EQ(static_cast<HRESULT>(0x80DF000A), protocol->Send(kHandler, nullptr, 0, 0, nullptr, 0));
  EXPECT_EQ(S_OK, protocol->BlockingSend(kHandler, 0, nullptr, 0, nullptr, length, reply, 1));
  EXPECT_EQ(S_OK, protocol->SetDeployDialog(nullptr));
  // A payload too long for a packet is refused as an allocation would be.
  EXPECT_EQ(static_cast<HRESULT>(0x80DF0009),
            protocol->BlockingSend(kHandler, 0xFFFFFFFFu, nullptr, length, reply, 1));
  EXPECT_EQ(S_OK, protocol->Disconnect());
}

// The manager lives from the first object to the last: the count goes from 0 to 2, the manager
// outlasts the first destruction and goes with the second. The final make shows that it can be
// built again. The counts are static, so an object left over from another test would break the
// first expectation.
TEST_F(OrvelDeploymentProtocolTest, TheObjectsOfTheProcessShareOneWriterManager) {
  EXPECT_EQ(0u, OrvelDeploymentProtocol::objectCount());
  EXPECT_FALSE(OrvelDeploymentProtocol::hasWriterManager());
  IHostProtocol* first = qo::deploy::protocol::sender::CreateHostProtocol(u"peer");
  ASSERT_NE(nullptr, dynamic_cast<OrvelDeploymentProtocol*>(first));
  auto* manager = qo::orvel::requests::netwriter::NetworkRequestWriterManager::g_TheManager;
  EXPECT_NE(nullptr, manager);
  IHostProtocol* second = qo::deploy::protocol::sender::CreateHostProtocol(u"other");
  EXPECT_EQ(2u, OrvelDeploymentProtocol::objectCount());
  EXPECT_EQ(manager, qo::orvel::requests::netwriter::NetworkRequestWriterManager::g_TheManager);
  qo::deploy::protocol::sender::DestroyHostProtocol(first);
  EXPECT_TRUE(OrvelDeploymentProtocol::hasWriterManager());
  qo::deploy::protocol::sender::DestroyHostProtocol(second);
  EXPECT_EQ(0u, OrvelDeploymentProtocol::objectCount());
  EXPECT_FALSE(OrvelDeploymentProtocol::hasWriterManager());
  EXPECT_EQ(nullptr, qo::orvel::requests::netwriter::NetworkRequestWriterManager::g_TheManager);
  qo::deploy::protocol::sender::DestroyHostProtocol(nullptr);

  make();
  EXPECT_TRUE(OrvelDeploymentProtocol::hasWriterManager());
}

TEST(WaitForStatusTest, CountsEachTickAsAMillisecond) {
  // A readable whose status turns after some looks.
  class Turning : public IStatusReadable {
   public:
    // The test passes temporaries, so the reference calls below must not delete anything.
    // Turning(4) counts down 3, 2, 1, 0 and finishes on the fourth look.
    explicit Turning(int looks) : looks_(looks) {}
    void addRef() override {}
    void release() override {}
    void getStatus(ConnectionStatus& status, u32& code, qo::vok::WString&) const override {
      status = --looks_ <= 0 ? qo::orvel::requests::kStatusFinished
                             : qo::orvel::requests::kStatusConnecting;
      code = 0;
    }
    void getProgress(qo::vok::WString&, u32&, u32&, qo::vok::WString&, u32&, u32&) const override {}
    void getReturnValue(VarData&) const override {}

   private:
    mutable int looks_;
  };
  // -1 sets no limit. Four looks have three pauses of 10 ms between them, which makes 30.
  const RelTime waited = OrvelDeploymentProtocol::WaitForStatus(
      Turning(4), qo::orvel::requests::kStatusFinished, RelTime(static_cast<i32>(-1)));
  EXPECT_EQ(30, nQOZK100::toUnitCount(waited, nQOZK100::kTimeUnitMilliseconds,
                                      nQOZK100::kRoundToNearestEven));
  // 25 ms allow steps of 10, 10 and 5; then time is up.
  RelTime limit;
  // RelTime counts seconds, so 25 / 1000 is the limit of 25 ms.
  RelTime::Fixed::Divide(limit, RelTime::Fixed(static_cast<i32>(25)),
                         RelTime::Fixed(static_cast<i32>(1000)), nullptr);
  EXPECT_THROW_AT(qo::vok::exception::Timeout,
                  OrvelDeploymentProtocol::WaitForStatus(
                      Turning(100), qo::orvel::requests::kStatusFinished, limit),
                  "source/qo/deploy/protocol/sender/OrvelDeploymentProtocol", 370);
  // The fourth look comes after the shortened last pause, at 10 + 10 + 5 ms. A status that turns
  // just at the limit still counts as reached.
  EXPECT_EQ(25,
            nQOZK100::toUnitCount(OrvelDeploymentProtocol::WaitForStatus(
                                      Turning(4), qo::orvel::requests::kStatusFinished, limit),
                                  nQOZK100::kTimeUnitMilliseconds, nQOZK100::kRoundToNearestEven));
}

}  // namespace
}  // namespace transport_test

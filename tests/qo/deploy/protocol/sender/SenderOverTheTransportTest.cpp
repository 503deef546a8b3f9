// The exported package sender over the module's own host protocol, down to
// the request processor at the far end of the next-generation core.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/Packages.h"
#include "qo/deploy/protocol/requests/ClientDeploymentConnectionRequest.h"
#include "qo/deploy/protocol/sender/OrvelDeploymentProtocol.h"
#include "qo/orvel/requests/netwriter/TransportPeer.h"
#include "vexo/vexo_host_end.h"

namespace transport_test {
namespace {

// Covers the whole way of one item: package, sender, protocol, packet and peer, then the reply
// back through the same layers. The peer tells the connection request from an item by its type
// GUID and answers an item with a single final status.
TEST(SenderOverTheTransportTest, AnItemReachesTheRequestProcessorAndItsReplyComesBack) {
  socket_test::ControllerRoot root;
  ASSERT_TRUE(root.ok());
  qo::vok::SmartPtr<CoreDouble> core = PeerCore();
  Peer peer(*core, [](const SentMessage& m) {
    if (SameGuid(m.requestType, qo::deploy::protocol::requests::kConnectionId)) {
      return std::vector<std::string>{StatusMessage({{m.id, 20, 0, DoubleValue(2.0)}})};
    }
    return std::vector<std::string>{
        StatusMessage({{m.id, 9, 0, RawValue(ReplyPacket(0, 0, {'o', 'k'}))}})};
  });

  IuxAssemblySender* sender = nullptr;
  ASSERT_EQ(S_OK, CreateAssemblyPackageSender2(u"peer", &sender));
  ASSERT_EQ(S_OK, sender->Connect(GUID_NULL));

  IuxAssembly* package = testing_support::NewPackage(u"Motion");
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  // Starts at 7 so that the 0 expected below must have been written by the call.
  int32_t status = 7;
  EXPECT_EQ(S_OK, sender->BlockingSend(package, 3, GUID_NULL, &reply, &length, &status));
  EXPECT_EQ(0, status);
  ASSERT_EQ(2u, length);
  EXPECT_EQ(0, std::memcmp(reply, "ok", 2));
  std::free(reply);

  std::vector<SentMessage> items;
  for (const SentMessage& m : peer.received()) {
    if (m.type == 4 && !SameGuid(m.requestType, qo::deploy::protocol::requests::kConnectionId))
      items.push_back(m);
  }
  ASSERT_EQ(1u, items.size());
  // The packet after the two empty sections; the sender's header after the
  // packet's: request kind 3, big-endian.
  const std::string& body = items[0].body;
  // 12 bytes of sections, 44 of packet header and 28 of sender's header make 84; the package has
  // to add more. The sender's header therefore starts at 56.
  ASSERT_GT(body.size(), 12u + 44u + 28u);
  const u8* payload = reinterpret_cast<const u8*>(body.data()) + 12 + 44;
  EXPECT_EQ(3u, qo::vok::LoadBE32(payload));
  EXPECT_NE(std::string::npos, body.find("Motion"));

  package->Release();
  EXPECT_EQ(S_OK, sender->Disconnect());
  // Releasing the sender must also destroy the protocol object it made, which brings the static
  // count back to 0.
  sender->Release();
  EXPECT_EQ(0u, qo::deploy::protocol::sender::OrvelDeploymentProtocol::objectCount());
}

}  // namespace
}  // namespace transport_test

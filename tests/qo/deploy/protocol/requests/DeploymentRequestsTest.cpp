/*
 * Checks, byte by byte, what the two deployment requests write when serialized, and what they do
 * when the buffer is too small or no packet is given. The fixture builds a packet with a known
 * handler and payload and wraps it in a request, and Serialize runs a request into a buffer of a
 * chosen size. The packet belongs to the fixture, so it has to outlive the request that points to
 * it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qo/deploy/protocol/requests/ClientDeploymentConnectionRequest.h"
#include "qo/deploy/protocol/requests/HostAssemblyDeploymentRequest.h"
#include "qo/deploy/protocol/requests/PacketFactory.h"
#include "qo/orvel/requests/StaticStatusWritable.h"
#include "qo/orvel/requests/netmessages/RequestMessage.h"
#include "qo/vok/Exception.h"

using namespace qo::deploy::protocol::requests;
using qo::deploy::PacketFactory;
using qo::orvel::requests::IRequest;
using qo::orvel::requests::StaticStatusWritable;
using qo::vok::SmartPtr;
using qo::vok::u8;

namespace {

// The bytes ascend from 00 to FF, so the expected arrays show at once whether a field was written
// high byte first or low byte first.
const _GUID kSample = {0x00112233u, 0x4455u, 0x6677u, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};

// The 0xAA filler makes untouched bytes recognisable. The request advances the cursor, so its
// distance from the start is the number of bytes written.
std::vector<u8> Serialize(const IRequest& request, size_t room, size_t* written = nullptr) {
  std::vector<u8> buffer(room, 0xAA);
  u8* cursor = buffer.data();
  request.serialize(cursor, buffer.data() + buffer.size());
  if (written) *written = static_cast<size_t>(cursor - buffer.data());
  return buffer;
}

class HostAssemblyRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    packet_ = PacketFactory::Instance()->CreatePacket(28);
    ASSERT_NE(packet_, nullptr);
    PacketFactory::SetHandler(packet_, kSample);
    // The payload starts at offset 44, right after the header.
    for (int i = 0; i < 28; ++i) packet_[44 + i] = static_cast<u8>(i);
    request_ = new HostAssemblyDeploymentRequest(1, SmartPtr<qo::orvel::requests::IStatusWritable>(&sink_), packet_);
  }
  // Runs even when the assertion in SetUp fails; both pointers are then null and the calls do
  // nothing.
  void TearDown() override {
    request_ = nullptr;  // the request leaves the packet alone
    std::free(packet_);
  }

  StaticStatusWritable sink_;
  u8* packet_ = nullptr;
  SmartPtr<HostAssemblyDeploymentRequest> request_;
};

TEST_F(HostAssemblyRequestTest, CarriesThePacketInNetworkOrderAfterTwoSections) {
  // 84 is 12 bytes of sections, 44 of header and 28 of payload.
  EXPECT_EQ(request_->serializationSize(), 84u);
  EXPECT_EQ(request_->getContext(), 1u);
  EXPECT_EQ(0, std::memcmp(&kAssemblyId, &static_cast<const _GUID&>(request_->getRequestType()), sizeof(_GUID)));
  size_t written = 0;
  const std::vector<u8> body = Serialize(*request_, 84, &written);
  EXPECT_EQ(written, 84u);
  const std::vector<u8> sections = {0x06, 0, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<u8>(body.begin(), body.begin() + 12), sections);
  // Numbers go high byte first: 0x48 is 72, header plus payload, and 0x1C is the payload's 28. The
  // first three GUID fields are turned the same way, while its last eight bytes keep their order.
  const std::vector<u8> header = {'D', 'P', 'L', 'Y', 0, 0, 0, 0x48, 0, 0, 0, 1, 0, 0, 0, 0,
                                  0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1C};
  EXPECT_EQ(std::vector<u8>(body.begin() + 12, body.begin() + 56), header);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(body[56 + i], i);
  // The packet itself is still in host order: a second send is the same.
  EXPECT_EQ(PacketFactory::GetField(packet_, 4), 72u);
  EXPECT_EQ(Serialize(*request_, 84), body);
}

TEST_F(HostAssemblyRequestTest, WithoutRoomForThePacketOnlyTheSectionsGo) {
  // 12 holds just the sections and 83 is one byte short of the whole. The packet goes out entirely
  // or not at all, without an exception.
  for (size_t room : {12u, 83u}) {
    SCOPED_TRACE(room);
    size_t written = 0;
    const std::vector<u8> body = Serialize(*request_, room, &written);
    EXPECT_EQ(written, 12u);
    EXPECT_EQ(body[6], 0x06);
    for (size_t i = 12; i < room; ++i) EXPECT_EQ(body[i], 0xAA);
  }
}

TEST_F(HostAssemblyRequestTest, FiveBytesOfRoomThrowAndWriteNothing) {
  // Five bytes cannot hold even the first six-byte section.
  std::vector<u8> buffer(5, 0xAA);
  u8* cursor = buffer.data();
  EXPECT_THROW(request_->serialize(cursor, buffer.data() + 5), qo::vok::exception::BufferOverflow);
  EXPECT_EQ(cursor, buffer.data());
  EXPECT_EQ(buffer, std::vector<u8>(5, 0xAA));
}

TEST_F(HostAssemblyRequestTest, FitsARequestMessage) {
  qo::orvel::requests::netmessages::RequestMessage message(request_, 5);
  ASSERT_EQ(message.serializationSize(), 36u + 84u);
  std::vector<u8> buffer(120);
  u8* cursor = buffer.data();
  message.serialize(cursor, buffer.data() + buffer.size());
  EXPECT_EQ(cursor, buffer.data() + buffer.size());
  // The packet begins at 48: 36 bytes of message before the request, then its 12 bytes of
  // sections.
  EXPECT_EQ(std::vector<u8>(buffer.begin() + 48, buffer.begin() + 52), (std::vector<u8>{'D', 'P', 'L', 'Y'}));
}

TEST(HostAssemblyRequestNoPacketTest, WritesOnlyTheSections) {
  SmartPtr<IRequest> request(new HostAssemblyDeploymentRequest(1, nullptr, nullptr));
  EXPECT_EQ(request->serializationSize(), 12u);
  size_t written = 0;
  Serialize(*request, 20, &written);
  EXPECT_EQ(written, 12u);
}

TEST(ConnectionRequestTest, CarriesTheConnectionGuidLittleEndian) {
  SmartPtr<IRequest> request(new ClientDeploymentConnectionRequest(qo::vok::Guid(kSample)));
  EXPECT_EQ(request->serializationSize(), 28u);
  EXPECT_EQ(request->getContext(), 1u);
  const _GUID type = request->getRequestType();
  EXPECT_EQ(0, std::memcmp(&type, &kConnectionId, sizeof type));
  size_t written = 0;
  const std::vector<u8> body = Serialize(*request, 28, &written);
  EXPECT_EQ(written, 28u);
  // The second section starts with 0x16, which is 22: its own 6 bytes and the 16 of the GUID. Here
  // 0x00112233 goes out as 33 22 11 00, the reverse of the order in the host packet.
  const std::vector<u8> expected = {0x06, 0, 0, 0, 0, 0, 0x16, 0, 0, 0, 0, 0, 0x33, 0x22,
                                    0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB,
                                    0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(body, expected);
  std::vector<u8> buffer(5, 0xAA);
  u8* cursor = buffer.data();
  EXPECT_THROW(request->serialize(cursor, buffer.data() + 5), qo::vok::exception::BufferOverflow);
  EXPECT_EQ(cursor, buffer.data());
  EXPECT_EQ(buffer, std::vector<u8>(5, 0xAA));
}

}  // namespace

// The request that carries one deployment packet to the target's request
// processor. Body: two empty sections (version 0), then the packet in
// network order. The packet stays the caller's and stays in host order.
#pragma once

#include "qo/orvel/requests/BaseRequest.h"
#include "qo/vok/Types.h"

namespace qo {
namespace deploy {
namespace protocol {
namespace requests {

// {DD3BEBD7-191F-4B53-9CEF-92FF71015414}
constexpr _GUID kAssemblyId = {0xDD3BEBD7u, 0x191Fu, 0x4B53u, {0x9C, 0xEF, 0x92, 0xFF, 0x71, 0x01, 0x54, 0x14}};

class HostAssemblyDeploymentRequest : public orvel::requests::BaseRequest {
 public:
  // packet: made by PacketFactory::CreatePacket, in host order; not owned.
  HostAssemblyDeploymentRequest(vok::u32 contextValue,
                                const vok::SmartPtr<orvel::requests::IStatusWritable>& statusSink,
                                vok::u8* packet);
  // header: a packet's header alone, whose lengths count the payload that
  // lies at payload instead; neither is owned, and both stay unchanged.
  HostAssemblyDeploymentRequest(vok::u32 contextValue,
                                const vok::SmartPtr<orvel::requests::IStatusWritable>& statusSink,
                                vok::u8* header, const vok::u8* payload);
  ~HostAssemblyDeploymentRequest() override;

  _GUID getRequestType() const override;
  // The packet's total length + 12.
  vok::u32 serializationSize() const override;
  // Without room for the whole packet, only the two sections are written.
  void serialize(unsigned char*& cursor, unsigned char const* end) const override;
  vok::u32 process() override;  // 0: only ever sent

  vok::u8* getPacket() const { return packet_; }

 private:
  vok::u32 packetLength() const;

  vok::u8* packet_;
  const vok::u8* payload_;  // null: the payload follows the header in packet_
};

}  // namespace requests
}  // namespace protocol
}  // namespace deploy
}  // namespace qo

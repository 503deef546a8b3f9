/*
 * Sends a deployment packet by copying it behind two section headers and converting only the copy
 * to network order. The packet's own total-length field drives both the reported size and the
 * number of bytes copied, whether they lie in one block or in a separate header and payload. The
 * object keeps bare pointers, so those blocks must outlive its last serialisation.
 */
#include "qo/deploy/protocol/requests/HostAssemblyDeploymentRequest.h"

#include <cstring>

#include "qo/deploy/protocol/requests/PacketFactory.h"
#include "qo/orvel/requests/VersionedSection.h"
#include "qo/vok/SafeInteger.h"
#include "qo/vok/Serialize.h"

namespace qo {
namespace deploy {
namespace protocol {
namespace requests {

HostAssemblyDeploymentRequest::HostAssemblyDeploymentRequest(
    vok::u32 contextValue, const vok::SmartPtr<orvel::requests::IStatusWritable>& statusSink, vok::u8* packet)
    : BaseRequest(contextValue, statusSink), packet_(packet), payload_(nullptr) {}

HostAssemblyDeploymentRequest::HostAssemblyDeploymentRequest(
    vok::u32 contextValue, const vok::SmartPtr<orvel::requests::IStatusWritable>& statusSink, vok::u8* header,
    const vok::u8* payload)
    : BaseRequest(contextValue, statusSink), packet_(header), payload_(payload) {}

HostAssemblyDeploymentRequest::~HostAssemblyDeploymentRequest() {}

_GUID HostAssemblyDeploymentRequest::getRequestType() const { return kAssemblyId; }

vok::u32 HostAssemblyDeploymentRequest::packetLength() const {
  // Reads the field in host order, so the packet must not have been converted beforehand.
  return packet_ != nullptr ? PacketFactory::GetField(packet_, kPacketOffsetTotalLength) : 0;
}

vok::u32 HostAssemblyDeploymentRequest::serializationSize() const {
  // Plain u32 arithmetic would wrap for a total within 12 of the limit: 0xFFFFFFF4 + 12 gives 0.
  return (vok::SafeInteger(packetLength()) + 2 * orvel::requests::kSectionHeaderSize).value();
}

void HostAssemblyDeploymentRequest::serialize(unsigned char*& cursor, unsigned char const* end) const {
  orvel::requests::CheckSectionRoom(cursor, end);
  orvel::requests::WriteEmptySection(cursor, end, 0);
  orvel::requests::WriteEmptySection(cursor, end, 0);
  const vok::u32 total = packetLength();
  if (packet_ == nullptr || !vok::detail::Fits(cursor, end, total)) return;
  // Converted in the copy: the request's packet stays in host order, so a
  // second serialisation gives the same bytes.
  if (payload_ != nullptr && total >= kPacketHeaderSize) {
    // The total counts both blocks: for 144, 44 bytes come from packet_ and 100 from payload_.
    std::memcpy(cursor, packet_, kPacketHeaderSize);
    std::memcpy(cursor + kPacketHeaderSize, payload_, total - kPacketHeaderSize);
  } else {
    std::memcpy(cursor, packet_, total);
  }
  // The conversion touches bytes up to offset 43, so a shorter copy is left as it is.
  if (total >= kPacketHeaderSize) PacketFactory::ToNetworkOrder(cursor);
  cursor += total;
}

vok::u32 HostAssemblyDeploymentRequest::process() { return 0; }

}  // namespace requests
}  // namespace protocol
}  // namespace deploy
}  // namespace qo

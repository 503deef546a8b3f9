/*
 * Takes deploy requests apart and builds the replies. ParseDeployRequest skips two sections,
 * checks each length against the bytes left before using it, and lends the resource from the body,
 * which must therefore outlive the item until takeResource has made a copy.
 */
#include "DeployPacket.h"

#include "qo/vok/ByteOrder.h"
#include "qo/vok/Guid.h"

namespace vexo_target {
namespace {

constexpr size_t kHeader = 44;
constexpr size_t kReplyHead = 68;
constexpr size_t kPayloadHead = 28;

}  // namespace

bool ParseDeployRequest(std::string_view body, DeployItem& out) {
  const auto* p = reinterpret_cast<const uint8_t*>(body.data());
  const size_t size = body.size();
  // Two versioned sections before the packet.
  size_t at = 0;
  for (int i = 0; i < 2; ++i) {
    if (size - at < 6) return false;
    const uint32_t section = qo::vok::LoadLE32(p + at);
    // A section's length includes its own header, so less than 6 is invalid. These lengths are
    // little-endian, unlike the packet's.
    if (section < 6 || section > size - at) return false;
    at += section;
  }
  const uint8_t* packet = p + at;
  const size_t left = size - at;
  if (left < kHeader || std::string_view(reinterpret_cast<const char*>(packet), 4) != "DPLY") return false;
  const uint32_t total = qo::vok::LoadBE32(packet + 4);
  const uint32_t payloadLength = qo::vok::LoadBE32(packet + 40);
  if (total > left || total < kHeader || payloadLength != total - kHeader) return false;
  if (payloadLength < kPayloadHead) return false;
  out.handler = qo::vok::LoadGuidBE(packet + 16);
  const uint8_t* payload = packet + kHeader;
  out.kind = qo::vok::LoadBE32(payload);
  out.transaction = qo::vok::LoadGuidBE(payload + 4);
  const uint32_t remaining = qo::vok::LoadBE32(payload + 20);
  const uint32_t xmlLength = qo::vok::LoadBE32(payload + 24);
  // The remaining count covers what follows its own field, which ends at 24. With 100 bytes of XML
  // and 28 of resource, the payload is 156, remaining 132 and total 200. The handler, kind and
  // transaction are already set if this fails.
  if (remaining != payloadLength - 24 || xmlLength > payloadLength - kPayloadHead) return false;
  const char* text = reinterpret_cast<const char*>(payload + kPayloadHead);
  out.xml.assign(text, xmlLength);
  out.resource.clear();
  out.lentResource = std::string_view(text + xmlLength, payloadLength - kPayloadHead - xmlLength);
  return true;
}

std::string DeployItem::takeResource() {
  // A null pointer, not an empty view, means nothing was lent; an empty lent resource still has an
  // address.
  if (lentResource.data() == nullptr) return std::move(resource);
  std::string own(lentResource);
  lentResource = std::string_view();
  return own;
}

std::string ReplyPacket(int32_t result, uint32_t replyState, const std::string& data) {
  const bool headerOnly = result < 0 && data.empty();
  std::string p(headerOnly ? kHeader : kReplyHead + data.size(), '\0');
  auto* b = reinterpret_cast<uint8_t*>(&p[0]);
  b[0] = 'D';
  b[1] = 'P';
  b[2] = 'L';
  b[3] = 'Y';
  qo::vok::StoreBE32(b + 4, static_cast<uint32_t>(p.size()));
  qo::vok::StoreBE32(b + 8, 1);
  qo::vok::StoreBE32(b + 36, static_cast<uint32_t>(result));
  // Counts what follows the header: 5 data bytes make a packet of 73 and a value of 29 here; a
  // header alone gives 0.
  qo::vok::StoreBE32(b + 40, static_cast<uint32_t>(p.size() - kHeader));
  if (!headerOnly) {
    qo::vok::StoreBE32(b + 44, replyState);
    qo::vok::StoreBE32(b + 64, static_cast<uint32_t>(data.size()));
    p.replace(kReplyHead, data.size(), data);
  }
  return p;
}

std::string GuidBytes(const _GUID& g) {
  std::string bytes(16, '\0');
  qo::vok::StoreGuidBE(&bytes[0], g);
  return bytes;
}

}  // namespace vexo_target

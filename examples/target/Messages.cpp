/*
 * Decodes incoming request-protocol messages and builds the status message that answers one
 * request. ParseMessage checks every length against the bytes present before it reads a field, and
 * leaves the body as a view into the caller's memory. StatusMessage nests value, block, entry and
 * message, building from the inside out because each layer starts with its own size.
 */
#include "Messages.h"

#include <cstring>

#include "qo/vok/ByteOrder.h"
#include "qo/vok/Guid.h"

namespace vexo_target {
namespace {

constexpr uint16_t kReleasedIds = 1;
constexpr uint16_t kStatuses = 2;
constexpr uint16_t kRequest = 4;
constexpr size_t kPreamble = 8;
// Preamble 8, request id 8, type GUID 16 and body length 4 make 36.
constexpr size_t kRequestHead = 36;

class Builder {
 public:
  Builder& u16(uint16_t v) {
    char b[2];
    qo::vok::StoreLE16(b, v);
    bytes_.append(b, 2);
    return *this;
  }
  Builder& u32(uint32_t v) {
    char b[4];
    qo::vok::StoreLE32(b, v);
    bytes_.append(b, 4);
    return *this;
  }
  Builder& u64(uint64_t v) {
    char b[8];
    qo::vok::StoreLE64(b, v);
    bytes_.append(b, 8);
    return *this;
  }
  Builder& append(const std::string& s) {
    bytes_ += s;
    return *this;
  }
  const std::string& bytes() const { return bytes_; }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::string bytes_;
};

// The variant value in its compact form, after its u32 length.
std::string ReturnValue(const Answer& answer) {
  Builder value;
  if (answer.value == Answer::Value::kRaw) {
    value.u32(0x1009).u32(static_cast<uint32_t>(answer.raw.size())).append(answer.raw);
  } else {
    uint64_t bits = 0;
    // Copies the double's bit pattern; a cast to uint64_t would convert the number and lose its
    // fraction.
    std::memcpy(&bits, &answer.number, sizeof bits);
    value.u32(3).u64(bits);
  }
  return Builder().u32(value.size()).append(value.bytes()).bytes();
}

}  // namespace

bool ParseMessage(std::string_view bytes, Message& out) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() < kPreamble || qo::vok::LoadLE32(p) != bytes.size()) return false;
  out.type = qo::vok::LoadLE16(p + 4);
  if (out.type == kRequest) {
    if (bytes.size() < kRequestHead) return false;
    out.requestId = qo::vok::LoadLE64(p + 8);
    out.requestType = qo::vok::LoadGuidLE(p + 16);
    if (qo::vok::LoadLE32(p + 32) != bytes.size() - kRequestHead) return false;
    out.body = bytes.substr(kRequestHead);
    return true;
  }
  if (out.type == kReleasedIds) {
    if (bytes.size() < 12) return false;
    const uint32_t count = qo::vok::LoadLE32(p + 8);
    // The 64-bit product keeps a huge count from wrapping to a small size. Two ids need exactly 12
    // + 16 = 28 bytes.
    if (bytes.size() != 12 + 8ull * count) return false;
    out.releasedIds.clear();
    for (uint32_t i = 0; i < count; ++i) out.releasedIds.push_back(qo::vok::LoadLE64(p + 12 + 8 * i));
    return true;
  }
  return false;
}

std::string StatusMessage(uint64_t requestId, const Answer& answer) {
  Builder fields;
  // The two low bits go with status and code, which are always written; 0x200 is added only when a
  // return value follows them.
  uint16_t mask = 0x003;
  if (answer.value != Answer::Value::kNone) mask |= 0x200;
  fields.u16(mask).u32(answer.status).u32(answer.code);
  if (answer.value != Answer::Value::kNone) fields.append(ReturnValue(answer));
  // An unreadable block claims more bytes than the message holds.
  const uint32_t blockLength = fields.size() + 4 + (answer.unreadable ? 64 : 0);
  Builder block;
  // The block length counts its own four bytes. Without a value the fields take 10 bytes, so the
  // block is 14, the entry 16 + 14 = 30 and the message 12 + 30 = 42.
  block.u32(blockLength).append(fields.bytes());
  Builder entry;
  entry.u32(16 + block.size()).u16(kStatuses).u16(0).u64(requestId).append(block.bytes());
  Builder message;
  message.u32(12 + entry.size()).u16(kStatuses).u16(0).u32(1).append(entry.bytes());
  return message.bytes();
}

bool ConnectionGuid(std::string_view body, _GUID& out) {
  // An empty section, then one holding the GUID.
  if (body.size() < 6) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(body.data());
  const uint32_t first = qo::vok::LoadLE32(p);
  // The first section's length is also the offset of the second. With the minimum of 6, the GUID
  // lies at offset 12 and the body needs at least 28 bytes; the sum is done in 64 bits so that a
  // large length cannot wrap.
  if (first < 6 || body.size() < first + 6ull + 16) return false;
  if (qo::vok::LoadLE32(p + first) < 22) return false;
  out = qo::vok::LoadGuidLE(p + first + 6);
  return true;
}

std::string GuidText(const _GUID& g) {
  return qo::vok::NString(qo::vok::Guid(g).toString()).c_str();
}

}  // namespace vexo_target

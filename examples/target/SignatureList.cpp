/*
 * Encodes and decodes counted lists of length-prefixed strings. Both decoders drive a Reader,
 * which moves a position through the bytes and refuses any read past the end, and they succeed
 * only if the list uses up its input exactly. After a failure the output vector may hold the
 * entries read so far.
 */
#include "SignatureList.h"

#include "qo/vok/ByteOrder.h"

namespace vexo_target {
namespace {

void AppendU32(std::string& out, uint32_t v) {
  char b[4];
  qo::vok::StoreLE32(b, v);
  out.append(b, 4);
}

void AppendString(std::string& out, const std::string& s) {
  AppendU32(out, static_cast<uint32_t>(s.size()));
  out += s;
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool u32(uint32_t& v) {
    // at_ never passes the size, so this subtraction cannot wrap; comparing at_ + n with the size
    // instead could overflow.
    if (bytes_.size() - at_ < 4) return false;
    v = qo::vok::LoadLE32(bytes_.data() + at_);
    at_ += 4;
    return true;
  }
  bool string(std::string& s) {
    uint32_t n = 0;
    if (!u32(n) || bytes_.size() - at_ < n) return false;
    s = bytes_.substr(at_, n);
    at_ += n;
    return true;
  }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

}  // namespace

std::string EncodeSignatureList(const std::vector<std::pair<std::string, std::string>>& list) {
  std::string out;
  AppendU32(out, static_cast<uint32_t>(list.size()));
  for (const auto& entry : list) {
    AppendString(out, entry.first);
    AppendString(out, entry.second);
  }
  return out;
}

bool DecodeSignatureList(const std::string& bytes,
                         std::vector<std::pair<std::string, std::string>>& list) {
  Reader in(bytes);
  uint32_t count = 0;
  if (!in.u32(count)) return false;
  list.clear();
  // The count is not used to reserve memory: one that is too large simply fails at the first
  // string that is not there.
  for (uint32_t i = 0; i < count; ++i) {
    std::pair<std::string, std::string> entry;
    if (!in.string(entry.first) || !in.string(entry.second)) return false;
    list.push_back(entry);
  }
  return in.atEnd();
}

bool DecodeIdentityList(const std::string& bytes, std::vector<std::string>& identities) {
  Reader in(bytes);
  uint32_t count = 0;
  if (!in.u32(count)) return false;
  identities.clear();
  for (uint32_t i = 0; i < count; ++i) {
    std::string identity;
    if (!in.string(identity)) return false;
    identities.push_back(identity);
  }
  return in.atEnd();
}

}  // namespace vexo_target

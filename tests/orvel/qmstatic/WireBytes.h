// Builds little-endian wire bytes for the variant-value tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/vardata/VarDataGuts.h"

namespace testing_support {

class WireBytes {
 public:
  WireBytes& u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  WireBytes& bytes(std::initializer_list<uint8_t> list) {
    bytes_.insert(bytes_.end(), list.begin(), list.end());
    return *this;
  }
  WireBytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  WireBytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  WireBytes& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
  WireBytes& append(const WireBytes& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    return *this;
  }
  // The u32 length of what follows, then the bytes.
  WireBytes& prefixed(const WireBytes& body) { return u32(static_cast<uint32_t>(body.size())).append(body); }

  const uint8_t* data() const { return bytes_.data(); }
  const uint8_t* end() const { return bytes_.data() + bytes_.size(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  const std::vector<uint8_t>& vector() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The count of an object's references, without changing it.
inline uint32_t References(IVarDataGuts* guts) {
  guts->AddRef();
  return guts->Release();
}

}  // namespace testing_support

// The owner of a byte block that came from malloc: what a package getter,
// the sender or the protocol hands out, or what the caller allocated to fill
// and send. Freed on every path unless released. Not a copy (MallocBuffer is
// that): the block is taken as it is and moves only.
#pragma once

#include <cstdint>

#include "qo/vok/osdep/Allocation.h"

namespace qo {
namespace vok {

class MallocBlock {
 public:
  MallocBlock() = default;
  // Takes over p (from malloc, or null) with its n bytes.
  MallocBlock(void* p, uint32_t n) : data_(static_cast<uint8_t*>(p)), size_(n) {}
  MallocBlock(MallocBlock&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  MallocBlock& operator=(MallocBlock&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }
  MallocBlock(const MallocBlock&) = delete;
  MallocBlock& operator=(const MallocBlock&) = delete;
  ~MallocBlock() { osdep::Free(data_); }

  // null for no block.
  uint8_t* data() const { return data_; }
  // 0 whenever there is no block, whatever a getter wrote as the length.
  uint32_t size() const { return data_ == nullptr ? 0 : size_; }

  // The slots of a getter that hands out a block and its length: whatever
  // was held goes first.
  uint8_t** dataOut() {
    reset();
    return &data_;
  }
  uint32_t* sizeOut() { return &size_; }

  void reset() {
    osdep::Free(data_);
    data_ = nullptr;
    size_ = 0;
  }
  // Hands the block to the caller, who frees it.
  uint8_t* release() {
    uint8_t* p = data_;
    data_ = nullptr;
    size_ = 0;
    return p;
  }

 private:
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace vok
}  // namespace qo

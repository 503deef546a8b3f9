#include "qo/vok/MallocBuffer.h"

#include <cstring>
#include <functional>

#include "qo/vok/osdep/Allocation.h"

namespace qo {
namespace vok {

MallocBuffer::MallocBuffer(const void* p, u32 n) : data_(nullptr), size_(0) { assign(p, n); }

MallocBuffer::MallocBuffer(const MallocBuffer& other) : data_(nullptr), size_(0) {
  assign(other.data_, other.size_);
}

MallocBuffer& MallocBuffer::operator=(const MallocBuffer& other) {
  if (this != &other) assign(other.data_, other.size_);
  return *this;
}

MallocBuffer::~MallocBuffer() { osdep::Free(data_); }

void MallocBuffer::assign(const void* p, u32 n) {
  if (n == 0) {
    osdep::Free(data_);
    data_ = nullptr;
    size_ = 0;
    return;
  }
  const u8* src = static_cast<const u8*>(p);
  u8* const old = static_cast<u8*>(data_);
  if (old != nullptr && std::greater_equal<const u8*>()(src, old) &&
      std::less<const u8*>()(src, old + size_)) {
    // From our own bytes: copied into a new block before the old one goes, so
    // that a failed allocation leaves the old bytes as they were.
    if (src == old && n == size_) return;
    void* q = osdep::MallocOrThrow(n);
    std::memcpy(q, src, n);
    osdep::Free(old);
    data_ = q;
    size_ = n;
    return;
  }
  void* q = old != nullptr ? osdep::ReallocOrThrow(old, n) : osdep::MallocOrThrow(n);
  std::memcpy(q, src, n);
  data_ = q;
  size_ = n;
}

}  // namespace vok
}  // namespace qo

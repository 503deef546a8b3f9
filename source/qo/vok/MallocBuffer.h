// A plain owning copy of some bytes. Copies are deep.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {

class MallocBuffer {
 public:
  MallocBuffer() : data_(nullptr), size_(0) {}
  MallocBuffer(const void* p, u32 n);
  MallocBuffer(const MallocBuffer& other);
  MallocBuffer& operator=(const MallocBuffer& other);
  ~MallocBuffer();

  // Replaces the bytes with n bytes from p, which may lie in this buffer.
  // 0 bytes leave no allocation. On failure the old bytes stay.
  void assign(const void* p, u32 n);

  void* data() { return data_; }
  const void* data() const { return data_; }
  u32 size() const { return size_; }

 private:
  void* data_;
  u32 size_;
};

}  // namespace vok
}  // namespace qo

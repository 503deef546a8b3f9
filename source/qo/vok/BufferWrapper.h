// A view of bytes that someone else owns; it must not outlive them.
#pragma once

#include "qo/vok/AutoBuffer.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {

struct BufferWrapper {
  BufferWrapper() : data(nullptr), size(0) {}
  BufferWrapper(const void* p, u32 n) : data(static_cast<const u8*>(p)), size(n) {}
  BufferWrapper(const AutoBuffer& b) : data(b.data()), size(b.size()) {}  // NOLINT

  const u8* data;
  u32 size;
};

}  // namespace vok
}  // namespace qo

#include "qo/vok/AutoBuffer.h"

#include <cstring>
#include <functional>
#include <new>

#include "qo/vok/SafeInteger.h"
#include "qo/vok/osdep/Allocation.h"

namespace qo {
namespace vok {

namespace {

// Appending leaves slack: REALLOC_SIZE or a tenth, whichever is more, unless
// that passes 32 bits.
u32 GrownCapacity(u32 needed) {
  u32 slack = needed / 10;
  if (slack < AutoBuffer::REALLOC_SIZE) slack = AutoBuffer::REALLOC_SIZE;
  return slack > 0xFFFFFFFFu - needed ? needed : needed + slack;
}

}  // namespace

constexpr u32 AutoBuffer::REALLOC_SIZE;

AutoBuffer::Block* AutoBuffer::newBlock() {
  void* memory = osdep::MallocOrThrow(sizeof(Block));
  Block* b = static_cast<Block*>(memory);
  new (&b->count) osdep::AtomicCounter(1);
  b->begin = nullptr;
  b->capacity = 0;
  b->end = nullptr;
  return b;
}

void AutoBuffer::freeBlock(Block* b) {
  osdep::Free(b->begin);
  b->count.~AtomicCounter();
  osdep::Free(b);
}

AutoBuffer::AutoBuffer(u32 n) : block_(newBlock()) {
  if (n == 0) return;
  try {
    block_->begin = static_cast<u8*>(osdep::MallocOrThrow(n));
  } catch (...) {
    freeBlock(block_);
    throw;
  }
  block_->capacity = n;
  block_->end = block_->begin;
}

AutoBuffer::AutoBuffer(const void* p, u32 n) : block_(nullptr) { append(p, n); }

AutoBuffer::AutoBuffer(const AutoBuffer& other) : block_(other.block_) {
  if (block_ != nullptr) block_->count.increment();
}

AutoBuffer& AutoBuffer::operator=(const AutoBuffer& other) {
  if (this == &other || block_ == other.block_) return *this;
  Block* b = other.block_;
  if (b != nullptr) b->count.increment();
  release();
  block_ = b;
  return *this;
}

void AutoBuffer::release() {
  Block* b = block_;
  if (b == nullptr) return;
  block_ = nullptr;
  if (b->count.decrement() == 0) freeBlock(b);
}

void AutoBuffer::clear() {
  if (size() == 0) return;
  if (isShared()) {
    release();
  } else {
    block_->end = block_->begin;
  }
}

void AutoBuffer::resizeAllocation(u32 n) {
  const std::size_t used = static_cast<std::size_t>(block_->end - block_->begin);
  u8* p = static_cast<u8*>(osdep::ReallocOrThrow(block_->begin, n));
  block_->begin = p;
  block_->end = p + used;
  block_->capacity = n;
}

void AutoBuffer::own(u32 minCapacity) {
  if (block_ != nullptr && !block_->count.greaterThan(1)) {
    if (minCapacity > block_->capacity) resizeAllocation(minCapacity);
    return;
  }
  // No block, or a shared one: a block of our own with a copy of the bytes.
  const u32 used = size();
  const u32 cap = minCapacity > used ? minCapacity : used;
  Block* b = newBlock();
  if (cap != 0) {
    try {
      b->begin = static_cast<u8*>(osdep::MallocOrThrow(cap));
    } catch (...) {
      freeBlock(b);
      throw;
    }
    if (used != 0) std::memcpy(b->begin, block_->begin, used);
  }
  b->capacity = cap;
  b->end = b->begin + used;
  release();
  block_ = b;
}

void AutoBuffer::reserve(u32 n) {
  // A shared block is copied even when it is big enough: callers write
  // through data() next.
  if (n <= capacity() && !isShared()) return;
  own(n);
}

void AutoBuffer::grow(u32 n) {
  const u32 newSize = (SafeInteger(size()) + n).value();
  own(newSize);
  block_->end += n;
}

void AutoBuffer::append(const void* p, u32 n) {
  if (n == 0) return;
  const u8* src = static_cast<const u8*>(p);
  const u32 used = size();
  const u32 needed = (SafeInteger(used) + n).value();
  if (block_ == nullptr || block_->count.greaterThan(1)) {
    // A new block, filled before this handle lets go of the old one: the
    // source may lie in it, and another handle may drop it meanwhile.
    const u32 cap = GrownCapacity(needed);
    Block* b = newBlock();
    try {
      b->begin = static_cast<u8*>(osdep::MallocOrThrow(cap));
    } catch (...) {
      freeBlock(b);
      throw;
    }
    b->capacity = cap;
    if (used != 0) std::memcpy(b->begin, block_->begin, used);
    std::memcpy(b->begin + used, src, n);
    b->end = b->begin + needed;
    release();
    block_ = b;
    return;
  }
  if (needed > block_->capacity) {
    // Bytes of this very block move with it.
    u8* const begin = block_->begin;
    const bool inside = begin != nullptr && std::greater_equal<const u8*>()(src, begin) &&
                        std::less<const u8*>()(src, begin + block_->capacity);
    const std::size_t offset = inside ? static_cast<std::size_t>(src - begin) : 0;
    resizeAllocation(GrownCapacity(needed));
    if (inside) src = block_->begin + offset;
  }
  std::memmove(block_->end, src, n);
  block_->end += n;
}

}  // namespace vok
}  // namespace qo

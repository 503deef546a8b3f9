// A handle to a shared, reference-counted, copy-on-write block of bytes.
// Copying a handle shares the block (one atomic increment); a handle that
// modifies a shared block first takes a copy of its own, so no other handle's
// view ever changes. Handles of one block may live on different tasks; one
// handle is for one task at a time.
#pragma once

#include "qo/vok/Types.h"
#include "qo/vok/osdep/AtomicCounter.h"

namespace qo {
namespace vok {

class AutoBuffer {
 public:
  // The least slack added when appending outgrows the capacity.
  static constexpr u32 REALLOC_SIZE = 128;

  AutoBuffer() : block_(nullptr) {}
  // Empty, with exactly n bytes allocated (none for 0).
  explicit AutoBuffer(u32 n);
  AutoBuffer(const void* p, u32 n);
  AutoBuffer(const AutoBuffer& other);
  AutoBuffer& operator=(const AutoBuffer& other);
  ~AutoBuffer() { release(); }

  // Drops this handle's share; the last one frees the block.
  void release();
  // A shared block is let go; an own block keeps its memory, emptied.
  void clear();

  // Null without a block or before any byte was allocated. Write through
  // data() only after grow() or reserve() on this handle made the block its own.
  u8* data() { return block_ != nullptr ? block_->begin : nullptr; }
  const u8* data() const { return block_ != nullptr ? block_->begin : nullptr; }
  u32 size() const { return block_ != nullptr ? static_cast<u32>(block_->end - block_->begin) : 0; }
  u32 capacity() const { return block_ != nullptr ? block_->capacity : 0; }
  // True while another handle shares the block.
  bool isShared() const { return block_ != nullptr && block_->count.greaterThan(1); }

  // At least n bytes allocated (exactly n when there were fewer), in a block
  // of this handle's own.
  void reserve(u32 n);
  // n more bytes at the end, uninitialised; the allocation grows to exactly
  // the new size when short. OutOfRange when the size would pass 32 bits.
  void grow(u32 n);
  // Copies n bytes from p (which may lie in this buffer) to the end; the
  // allocation grows by at least REALLOC_SIZE or a tenth when short.
  void append(const void* p, u32 n);

 private:
  struct Block {
    osdep::AtomicCounter count;
    u8* begin;
    u32 capacity;
    u8* end;
  };

  static Block* newBlock();
  static void freeBlock(Block* b);
  // Makes the block this handle's own with at least minCapacity bytes; the
  // bytes in use are kept. Allocates nothing for an empty copy.
  void own(u32 minCapacity);
  // Own block: reallocates to exactly n bytes, keeping the offset of end.
  void resizeAllocation(u32 n);

  Block* block_;
};

}  // namespace vok
}  // namespace qo

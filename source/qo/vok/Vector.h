// The system's growable array: raw blocks from the foundation heap, elements
// copy-constructed into place, sizes overflow-tested. A new block is always
// complete before the old one is touched, so a failure leaves the vector as
// it was.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "qo/vok/SafeInteger.h"
#include "qo/vok/Types.h"
#include "qo/vok/osdep/Allocation.h"

namespace qo {
namespace vok {

template <class T>
class Vector {
 public:
  typedef T value_type;
  typedef u32 size_type;
  typedef T* iterator;
  typedef const T* const_iterator;

  Vector() : begin_(nullptr), end_(nullptr), capEnd_(nullptr) {}

  // n value-initialised elements; 0 allocates nothing.
  explicit Vector(u32 n) : begin_(nullptr), end_(nullptr), capEnd_(nullptr) {
    if (n == 0) return;
    T* block = allocate(n);
    u32 made = 0;
    try {
      for (; made < n; ++made) new (block + made) T();
    } catch (...) {
      destroy(block, block + made);
      osdep::Free(block);
      throw;
    }
    begin_ = block;
    end_ = block + n;
    capEnd_ = end_;
  }

  // Exactly the source's size; an empty source allocates nothing.
  Vector(const Vector& other) : begin_(nullptr), end_(nullptr), capEnd_(nullptr) {
    const u32 n = other.size();
    if (n == 0) return;
    T* block = allocate(n);
    copyInto(block, other.begin_, other.end_);
    begin_ = block;
    end_ = block + n;
    capEnd_ = end_;
  }

  ~Vector() {
    destroy(begin_, end_);
    osdep::Free(begin_);
  }

  Vector& operator=(const Vector& other) {
    Vector copy(other);
    swap(copy);
    return *this;
  }

  T* begin() { return begin_; }
  const T* begin() const { return begin_; }
  T* end() { return end_; }
  const T* end() const { return end_; }
  u32 size() const { return static_cast<u32>(end_ - begin_); }
  u32 capacity() const { return static_cast<u32>(capEnd_ - begin_); }
  bool empty() const { return begin_ == end_; }
  T& operator[](u32 i) { return begin_[i]; }
  const T& operator[](u32 i) const { return begin_[i]; }

  // Destroys the elements; the block stays.
  void clear() {
    destroy(begin_, end_);
    end_ = begin_;
  }

  // Exactly n slots when there are fewer; otherwise nothing.
  void reserve(u32 n) {
    if (capacity() >= n) return;
    T* block = allocate(n);
    copyInto(block, begin_, end_);
    replaceBlock(block, size(), n);
  }

  // Growing makes a block of exactly n elements, the new ones copies of value
  // (which may be an element of this vector).
  void resize(u32 n, const T& value = T()) {
    const u32 old = size();
    if (n <= old) {
      destroy(begin_ + n, end_);
      end_ = begin_ + n;
      return;
    }
    T* block = allocate(n);
    copyInto(block, begin_, end_);
    u32 made = old;
    try {
      for (; made < n; ++made) new (block + made) T(value);
    } catch (...) {
      destroy(block, block + made);
      osdep::Free(block);
      throw;
    }
    replaceBlock(block, n, n);
  }

  // value may be an element of this vector.
  void push_back(const T& value) {
    if (end_ != capEnd_) {
      new (end_) T(value);
      ++end_;
      return;
    }
    const u32 n = size();
    const u32 newCapacity = nextCapacity();
    T* block = allocate(newCapacity);
    copyInto(block, begin_, end_);
    try {
      new (block + n) T(value);
    } catch (...) {
      destroy(block, block + n);
      osdep::Free(block);
      throw;
    }
    replaceBlock(block, n + 1, newCapacity);
  }

  // Appends value unless an element already equals it; true when appended.
  bool pushBackUnique(const T& value) {
    for (const T* p = begin_; p != end_; ++p)
      if (*p == value) return false;
    push_back(value);
    return true;
  }

  void swap(Vector& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(capEnd_, other.capEnd_);
  }

  // capacity * 2 + 1: 1, 3, 7, 15, ...
  u32 nextCapacity() const { return (SafeInteger(capacity()) * 2 + 1).value(); }

 private:
  static T* allocate(u32 n) {
    const SafeInteger bytes = SafeInteger(n) * SafeInteger(static_cast<u32>(sizeof(T)));
    return static_cast<T*>(osdep::MallocOrThrow(bytes.value()));
  }

  static void destroy(T* first, T* last) {
    for (T* p = first; p != last; ++p) p->~T();
  }

  // Copies [first, last) into block in order; on a throwing copy the copies
  // made are destroyed and block is freed.
  static void copyInto(T* block, const T* first, const T* last) {
    T* out = block;
    try {
      for (const T* p = first; p != last; ++p, ++out) new (out) T(*p);
    } catch (...) {
      destroy(block, out);
      osdep::Free(block);
      throw;
    }
  }

  void replaceBlock(T* block, u32 newSize, u32 newCapacity) {
    T* oldBegin = begin_;
    T* oldEnd = end_;
    begin_ = block;
    end_ = block + newSize;
    capEnd_ = block + newCapacity;
    destroy(oldBegin, oldEnd);
    osdep::Free(oldBegin);
  }

  T* begin_;
  T* end_;
  T* capEnd_;
};

}  // namespace vok
}  // namespace qo

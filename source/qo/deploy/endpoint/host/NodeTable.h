// Tables keyed by a node or a pair of nodes, for the graph's walks: open
// addressing in one block, so that a table over a large graph costs about
// one cache line per look rather than a heap node per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class Value>
class NodeTable {
 public:
  NodeTable() : count_(0) {}

  // The value filed under (a, b), value-initialised when it was absent;
  // second tells whether it was. a must not be null. May throw
  // std::bad_alloc, leaving the table as it was.
  std::pair<Value*, bool> insert(const void* a, const void* b = nullptr) {
    if ((count_ + 1) * 2 > slots_.size()) rehash((count_ + 1) * 2);
    Slot& slot = locate(a, b);
    if (slot.a != 0) return std::make_pair(&slot.value, false);
    slot.a = reinterpret_cast<uintptr_t>(a);
    slot.b = reinterpret_cast<uintptr_t>(b);
    ++count_;
    return std::make_pair(&slot.value, true);
  }

  // Null when absent.
  Value* find(const void* a, const void* b = nullptr) {
    if (slots_.empty()) return nullptr;
    Slot& slot = locate(a, b);
    return slot.a == 0 ? nullptr : &slot.value;
  }

  std::size_t size() const { return count_; }

  void clear() {
    std::vector<Slot>().swap(slots_);
    count_ = 0;
  }

 private:
  struct Slot {
    uintptr_t a = 0;  // 0: empty
    uintptr_t b = 0;
    Value value = Value();
  };

  static std::size_t hash(uintptr_t a, uintptr_t b) {
    uint64_t h = static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull +
                 static_cast<uint64_t>(b) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    return static_cast<std::size_t>(h ^ (h >> 17));
  }

  // The slot of (a, b), or the empty one where it belongs.
  Slot& locate(const void* a, const void* b) {
    const uintptr_t ka = reinterpret_cast<uintptr_t>(a);
    const uintptr_t kb = reinterpret_cast<uintptr_t>(b);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(ka, kb) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.a == 0 || (slot.a == ka && slot.b == kb)) return slot;
    }
  }

  // At least twice the entries, so that probes stay short and end.
  void rehash(std::size_t atLeast) {
    std::size_t n = 16;
    while (n < atLeast) n *= 2;
    std::vector<Slot> old(n);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.a != 0) locate(reinterpret_cast<const void*>(s.a), reinterpret_cast<const void*>(s.b)) = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_;
};

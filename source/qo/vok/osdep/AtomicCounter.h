// A 32-bit count changed only by atomic read-modify-write, for counts that
// several tasks share without a lock.
#pragma once

#include <atomic>

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

class AtomicCounter {
 public:
  explicit AtomicCounter(u32 initial = 0) : value_(initial) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
  AtomicCounter(const AtomicCounter&) = delete;
  AtomicCounter& operator=(const AtomicCounter&) = delete;

  // The new value. Exactly one of the tasks racing a count down sees 0.
  u32 increment() { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  u32 decrement() { return value_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  u32 get() const { return value_.load(std::memory_order_acquire); }
  bool equals(u32 v) const { return get() == v; }
  // Signed: a count of 0xFFFFFFFF reads as -1, below 1.
  bool greaterThan(u32 v) const { return static_cast<i32>(get()) > static_cast<i32>(v); }

 private:
  std::atomic<u32> value_;
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

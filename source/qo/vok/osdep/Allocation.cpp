#include "qo/vok/osdep/Allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "qo/vok/Throw.h"
#include "qo/vok/osdep/AllocationState.h"

namespace qo {
namespace vok {
namespace osdep {

std::atomic<unsigned> M_failSkip{0};
std::atomic<unsigned> M_failCount{0};

namespace {

// Whether this allocation is one that the test control makes fail.
bool InjectedFailure() {
  if (M_failCount.load(std::memory_order_relaxed) == 0) return false;
  unsigned skip = M_failSkip.load(std::memory_order_relaxed);
  while (skip != 0) {
    if (M_failSkip.compare_exchange_weak(skip, skip - 1)) return false;
  }
  unsigned count = M_failCount.load(std::memory_order_relaxed);
  while (count != 0) {
    if (M_failCount.compare_exchange_weak(count, count - 1)) return true;
  }
  return false;
}

}  // namespace

void* Malloc(std::size_t n) {
  if (n != 0 && InjectedFailure()) return nullptr;
  return std::malloc(n);
}

void* MallocOrThrow(std::size_t n) {
  void* p = Malloc(n);
  if (p == nullptr) exception::Throw<std::bad_alloc>(exception::kNoSite);
  return p;
}

void* Realloc(void* p, std::size_t n) {
  // realloc(p, 0) may free p and return null, which reads as a failure that
  // left p alive; the caller would then free it a second time.
  if (n == 0) {
    Free(p);
    return nullptr;
  }
  if (InjectedFailure()) return nullptr;
  return std::realloc(p, n);
}

void* ReallocOrThrow(void* p, std::size_t n) {
  void* q = Realloc(p, n);
  if (q == nullptr && n != 0) exception::Throw<std::bad_alloc>(exception::kNoSite);
  return q;
}

void Free(void* p) {
  if (p != nullptr) std::free(p);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Backs the global new and delete operators with malloc and free, adding one to a shared atomic
 * counter for each block obtained and taking one off for each non-null block released. The array,
 * nothrow and sized forms all go through the same three helpers, so the count balances whichever
 * of them frees a block. Under AddressSanitizer none of this is compiled and the two query
 * functions return constants, so a caller should consult LiveAllocationsCounted before relying on
 * a difference in LiveAllocations.
 */
#include "LiveAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QO_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QO_TEST_SANITIZED 1
#endif
#endif

namespace registry_test {

#ifdef QO_TEST_SANITIZED

bool LiveAllocationsCounted() { return false; }
std::ptrdiff_t LiveAllocations() { return 0; }

#else

namespace {
std::atomic<std::ptrdiff_t> g_live(0);

void* Allocate(std::size_t n) {
  // malloc(0) may return null, which would look like exhaustion here, while operator new must
  // return a non-null pointer even for size 0.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  g_live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void* AllocateNoThrow(std::size_t n) noexcept {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p != nullptr) g_live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void Deallocate(void* p) noexcept {
  if (p == nullptr) return;
  g_live.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

bool LiveAllocationsCounted() { return true; }
std::ptrdiff_t LiveAllocations() { return g_live.load(std::memory_order_relaxed); }

#endif

}  // namespace registry_test

#ifndef QO_TEST_SANITIZED
void* operator new(std::size_t n) { return registry_test::Allocate(n); }
void* operator new[](std::size_t n) { return registry_test::Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return registry_test::AllocateNoThrow(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return registry_test::AllocateNoThrow(n);
}
void operator delete(void* p) noexcept { registry_test::Deallocate(p); }
void operator delete[](void* p) noexcept { registry_test::Deallocate(p); }
void operator delete(void* p, std::size_t) noexcept { registry_test::Deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { registry_test::Deallocate(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { registry_test::Deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { registry_test::Deallocate(p); }
#endif

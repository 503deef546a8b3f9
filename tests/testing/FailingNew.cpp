/*
 * Replaces the global allocation operators with ones over malloc and free that share a countdown.
 * FailAfter arms it, every replaced operator new goes through Allocate, and the call that finds
 * the count at zero throws. Disarm ends the countdown and tells whether that throw happened.
 */
#include "testing/FailingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace failing_new {
namespace {

std::atomic<bool> g_armed(false);
std::atomic<unsigned> g_skip(0);
std::atomic<bool> g_thrown(false);

void* Allocate(std::size_t n) {
  if (g_armed.load(std::memory_order_relaxed)) {
    if (g_skip.load() == 0) {
      // Disarmed before throwing, so allocations made while the exception is handled succeed.
      g_armed = false;
      g_thrown = true;
      throw std::bad_alloc();
    }
    // After FailAfter(2) two calls take the count to 1 and 0; the third throws.
    --g_skip;
  }
  // malloc(0) may return null, which would pass for exhausted memory.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void FailAfter(unsigned skip) {
  g_thrown = false;
  g_skip = skip;
  g_armed = true;
}

bool Disarm() {
  g_armed = false;
  return g_thrown.load();
}

}  // namespace failing_new

void* operator new(std::size_t n) { return failing_new::Allocate(n); }
void* operator new[](std::size_t n) { return failing_new::Allocate(n); }
// Counts down too; the armed failure comes out as null.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return failing_new::Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return failing_new::Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

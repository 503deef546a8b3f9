// The kernel tick clock: 1 ms per tick unless a test sets another length.
// The count goes on from where it was when the length changes, so it never
// steps back.
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/kernel/KernelInternal.h"
#include "platform/hooks.h"
#include "platform/vxworks.h"

namespace {
using Clock = std::chrono::steady_clock;

struct TickState {
  std::mutex lock;
  uint32_t milliseconds = 1;
  Clock::time_point base = Clock::now();
  uint64_t ticksAtBase = 0;
};
TickState& state() {
  static TickState* s = new TickState;
  return *s;
}

uint64_t ticksNow(TickState& s) {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.base);
  return s.ticksAtBase + static_cast<uint64_t>(elapsed.count()) / s.milliseconds;
}
}  // namespace

namespace platform {

void setTickMilliseconds(uint32_t ms) {
  if (ms == 0) ms = 1;
  TickState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.ticksAtBase = ticksNow(s);
  s.base = Clock::now();
  s.milliseconds = ms;
}

uint32_t tickMilliseconds() {
  TickState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.milliseconds;
}

namespace detail {
std::chrono::milliseconds ticksToDuration(int64_t ticks) {
  // Capped far beyond any wait, so that adding it to a clock cannot overflow.
  constexpr int64_t kLongest = int64_t{1000} * 3600 * 24 * 365 * 100;
  if (ticks <= 0) return std::chrono::milliseconds(0);
  uint64_t ms = static_cast<uint64_t>(ticks) * tickMilliseconds();
  return std::chrono::milliseconds(ms > static_cast<uint64_t>(kLongest) ? kLongest
                                                                        : static_cast<int64_t>(ms));
}
}  // namespace detail

}  // namespace platform

extern "C" {

uint32_t tickGet(void) {
  TickState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return static_cast<uint32_t>(ticksNow(s));
}

int sysClkRateGet(void) {
  uint32_t ms = platform::tickMilliseconds();
  return ms >= 1000 ? 1 : static_cast<int>(1000 / ms);
}

}  // extern "C"

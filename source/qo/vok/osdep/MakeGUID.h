// Fresh time-based GUIDs (the version-1 layout of RFC 4122): a 60-bit count of
// 100-nanosecond intervals from the timestamp counter, anchored once to the
// real-time clock, a 14-bit clock sequence and the node of the first network
// adapter with a MAC address (random when there is none).
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

// Never fails; safe from any number of tasks at once, and no two calls in a
// process return the same value.
_GUID MakeGUID();

// Reader of the controller's free-running timestamp counter.
class CallQPC {
 public:
  static const u32 k_FILETIME = 100;  // nanoseconds in the unit MakeGUID reads

  // Reads the counter's frequency once.
  CallQPC();

  // The counter reading in units of unitNanoseconds, truncated; exact for
  // every frequency below 2^32. A zero frequency or unit reads 0.
  u64 now(u32 unitNanoseconds) const;
  u64 frequency() const { return frequency_; }

 private:
  u64 frequency_;
};

// Test seam (MakeGUIDTestSeam.cpp, not in the module): tests drive the
// counter and the wait for it, so that a counter that stands still or goes
// back can be shown step by step.
struct GuidClockHooks {
  u64 (*counter)();    // qoTimestamp64 when null
  u32 (*frequency)();  // qoTimestampFreq when null
  void (*yield)();     // Thread::yield when null
};
// Replaces the hooks; every member null gives back the platform's.
void SetGuidClockHooks(const GuidClockHooks& hooks);
// Forgets the generator's state: the next GUID is again the process's first
// (frequency, clock anchor and clock sequence are taken anew).
void ResetGuidGenerator();

}  // namespace osdep
}  // namespace vok
}  // namespace qo

// The GUID generator's process-wide state, for its own file and the test
// seam (MakeGUIDTestSeam.cpp) alone.
#pragma once

#include <atomic>

#include "qo/vok/Types.h"
#include "qo/vok/osdep/CriticalSection.h"
#include "qo/vok/osdep/MakeGUID.h"

namespace qo {
namespace vok {
namespace osdep {

// The counter, its frequency and the wait for it; the platform's when null.
extern std::atomic<u64 (*)()> M_counterHook;
extern std::atomic<u32 (*)()> M_frequencyHook;
extern std::atomic<void (*)()> M_yieldHook;

struct GuidGenerator {
  GuidGenerator() : anchored(false), baseFT(0), offsetQPC(0), last(0), clock_seq(0) {}

  i64 reading() const {
    return static_cast<i64>(qpc.now(CallQPC::k_FILETIME) + static_cast<u64>(offsetQPC));
  }

  // Request ids are GUIDs: two tasks must never see the same state.
  CriticalSection lock;
  bool anchored;  // qpc, baseFT and offsetQPC taken
  CallQPC qpc;
  i64 baseFT;
  i64 offsetQPC;
  i64 last;
  u16 clock_seq;
};

GuidGenerator& TheGuidGenerator();

}  // namespace osdep
}  // namespace vok
}  // namespace qo

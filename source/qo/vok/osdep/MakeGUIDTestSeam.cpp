// Test-only controls of the GUID generator: linked into qo_core, which the
// tests use, and left out of the module.
#include "qo/vok/osdep/MakeGUID.h"
#include "qo/vok/osdep/MakeGUIDState.h"

namespace qo {
namespace vok {
namespace osdep {

void SetGuidClockHooks(const GuidClockHooks& hooks) {
  M_counterHook.store(hooks.counter);
  M_frequencyHook.store(hooks.frequency);
  M_yieldHook.store(hooks.yield);
}

void ResetGuidGenerator() {
  GuidGenerator& g = TheGuidGenerator();
  CriticalSectionLock lock(g.lock);
  g.anchored = false;
  g.last = 0;
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

// Test-only control of the heap: linked into qo_core, which the tests use,
// and left out of the module.
#include "qo/vok/osdep/Allocation.h"
#include "qo/vok/osdep/AllocationState.h"

namespace qo {
namespace vok {
namespace osdep {

void SetAllocationFailures(unsigned skip, unsigned count) {
  M_failCount.store(0);
  M_failSkip.store(skip);
  M_failCount.store(count);
}

unsigned AllocationFailuresLeft() { return M_failCount.load(); }

}  // namespace osdep
}  // namespace vok
}  // namespace qo

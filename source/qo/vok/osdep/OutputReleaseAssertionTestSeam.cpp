// Test-only control of release assertions: linked into qo_core, which the
// tests use, and left out of the module.
#include "qo/vok/osdep/OutputReleaseAssertion.h"
#include "qo/vok/osdep/OutputReleaseAssertionState.h"

namespace qo {
namespace vok {
namespace osdep {

void SetShowAssertDialog(bool show) { k_showAssertDialog.store(show, std::memory_order_relaxed); }

}  // namespace osdep
}  // namespace vok
}  // namespace qo

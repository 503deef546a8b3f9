// The injected-failure counters of the heap, for its own file and the test
// seam (AllocationTestSeam.cpp) alone. Both stay 0, failing nothing, in the
// module.
#pragma once

#include <atomic>

namespace qo {
namespace vok {
namespace osdep {

// Allocations still to pass, then allocations still to fail.
extern std::atomic<unsigned> M_failSkip;
extern std::atomic<unsigned> M_failCount;

}  // namespace osdep
}  // namespace vok
}  // namespace qo

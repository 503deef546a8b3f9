// The switch of release assertions, for its own file and the test seam
// (OutputReleaseAssertionTestSeam.cpp) alone.
#pragma once

#include <atomic>

namespace qo {
namespace vok {
namespace osdep {

// Decided while the module loads; atomic only so that a test may turn it.
extern std::atomic<bool> k_showAssertDialog;

}  // namespace osdep
}  // namespace vok
}  // namespace qo

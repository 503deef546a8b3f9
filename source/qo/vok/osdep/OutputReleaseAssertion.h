// Release assertions: conditions that should not occur, reported to the
// kernel log in a build that keeps running, and only when the controller's
// "/qo-rt.ini" turns them on ([ZFW] ShowReleaseAsserts).
#pragma once

namespace qo {
namespace vok {
namespace osdep {

// Logs "file(line): Release Assertion failed: message", then a bell and a
// newline; the expression stands in for an empty or null message, "???"
// for a null expression or file. Never throws.
void OutputReleaseAssertion(const char* expression, const char* message, const char* file,
                            int line);

// The switch as "/qo-rt.ini" gives it now (false when the file or key is
// missing or not a boolean). The module reads it once, at load.
bool GetShowAssertDialog();

// Whether reports are written. The setter is the test seam's
// (OutputReleaseAssertionTestSeam.cpp, not in the module): tests turn
// reports on and off without a controller file.
bool ShowAssertDialog();
void SetShowAssertDialog(bool show);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Writes failed release assertions to the kernel log when a switch from the ini file allows it.
 * The switch is read during static initialization into an atomic flag, and each report only tests
 * that flag, so a later edit of the file has no effect on a loaded module.
 */
#include "qo/vok/osdep/OutputReleaseAssertion.h"

#include <atomic>

#include "platform/vxworks.h"
#include "qo/vok/osdep/ConfigurationKeys.h"
#include "qo/vok/osdep/INIFileManager.h"
#include "qo/vok/osdep/OutputReleaseAssertionState.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

bool ReadSwitch() {
  try {
    return GetShowAssertDialog();
  } catch (...) {
    return false;
  }
}

const char* OrUnknown(const char* text) { return text != nullptr ? text : "???"; }

}  // namespace

std::atomic<bool> k_showAssertDialog(ReadSwitch());

bool GetShowAssertDialog() {
  INIFileManager ini{NString(config::kRuntimeIniPath), NString(config::kReleaseAssertSection)};
  bool show = config::kShowReleaseAssertsDefault;
  ini.getBool(ini.section(), NString(config::kShowReleaseAssertsKey), show);
  return show;
}

// Relaxed order is enough, since no other data is published through the flag.
bool ShowAssertDialog() { return k_showAssertDialog.load(std::memory_order_relaxed); }

void OutputReleaseAssertion(const char* expression, const char* message, const char* file,
                            int line) {
  if (!ShowAssertDialog()) return;
  const char* text = message != nullptr && message[0] != 0 ? message : OrUnknown(expression);
  // The kernel layer formats at once, so the caller's buffers may go
  // right after the call.
  logMsg("%s(%d): Release Assertion failed: %s\a\n", reinterpret_cast<_Vx_usr_arg_t>(OrUnknown(file)),
         static_cast<_Vx_usr_arg_t>(line), reinterpret_cast<_Vx_usr_arg_t>(text), 0, 0, 0);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

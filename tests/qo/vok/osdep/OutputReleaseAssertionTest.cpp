/*
 * Checks the log line written for a failed release assertion and the switch that allows it.
 * CapturedLog sets that switch and collects the lines, while the last test reads the setting from
 * an ini file under a temporary controller root.
 */
#include "qo/vok/osdep/OutputReleaseAssertion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ControllerRootScope.h"
#include "testing/TempDirectory.h"
#include "platform/hooks.h"
#include "testing/CapturedLog.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using testing_support::CapturedLog;

TEST(OutputReleaseAssertion, LogLines) {
  struct Case {
    const char* expression;
    const char* message;
    const char* file;
    int line;
    const char* want;
  } cases[] = {
      {"x > 0", "count must be positive", "qo/vok/Some", 12,
       "qo/vok/Some(12): Release Assertion failed: count must be positive\a\n"},
      {"x > 0", "", "qo/vok/Some", 12, "qo/vok/Some(12): Release Assertion failed: x > 0\a\n"},
      {"x > 0", nullptr, "qo/vok/Some", 12, "qo/vok/Some(12): Release Assertion failed: x > 0\a\n"},
      {nullptr, nullptr, "f", 0, "f(0): Release Assertion failed: ???\a\n"},
      {"0", "m", nullptr, -1, "?\?\?(-1): Release Assertion failed: m\a\n"},
      {"0", "100% sure", "f", 1, "f(1): Release Assertion failed: 100% sure\a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    CapturedLog log(true);
    OutputReleaseAssertion(c.expression, c.message, c.file, c.line);
    // Comparing the whole list also shows that exactly one line was logged.
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.want});
  }
}

TEST(OutputReleaseAssertion, SwitchedOffLogsNothing) {
  CapturedLog log(false);
  OutputReleaseAssertion("false", "never shown", "f", 1);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(ShowAssertDialog());
}

TEST(OutputReleaseAssertion, SwitchComesFromTheRuntimeIni) {
  struct Case {
    const char* file;  // null: no "/qo-rt.ini"
    bool want;
  } cases[] = {
      {nullptr, false},
      {"[ZFW]\nShowReleaseAsserts=True\n", true},
      {"[ZFW]\nShowReleaseAsserts=TRUE\n", true},
      {"[ZFW]\nShowReleaseAsserts=False\n", false},
      {"[ZFW]\nShowReleaseAsserts=yes\n", false},  // not a boolean: off
      {"[Shared]\nShowReleaseAsserts=True\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    // A new root for each case keeps the previous ini file out of the next one.
    testing_support::TempDirectory root;
    ASSERT_TRUE(root.ok());
    if (c.file != nullptr) testing_support::WriteText(root.at("qo-rt.ini"), c.file);
    // Declared after root, so it is destroyed first and the redirection ends before the directory
    // object goes.
    testing_support::ControllerRootScope inRoot(root.path());
    // The value matches in either case, but it must stand in the [ZFW] section. A missing file,
    // another section or an unknown word means off.
    EXPECT_EQ(GetShowAssertDialog(), c.want);
  }
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

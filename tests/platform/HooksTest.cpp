/*
 * Exercises the hooks through which a test steers the platform layer: registered symbols, the log
 * capture, the controller root, and errno access. These settings outlive a single test, so each
 * test removes or resets what it has set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/vxworks.h"
#include "testing/FailingNew.h"

namespace {

TEST(SymbolTable, RegisterFindAndRemove) {
  int target = 0;
  char* value = nullptr;
  EXPECT_EQ(symFindByName(sysSymTbl, "PlatformTestSymbol", &value, nullptr), ERROR);
  platform::registerSymbol("PlatformTestSymbol", &target);
  ASSERT_EQ(symFindByName(sysSymTbl, "PlatformTestSymbol", &value, nullptr), OK);
  // The lookup returns the registered address itself, so the caller sees the live object.
  EXPECT_EQ(static_cast<void*>(value), static_cast<void*>(&target));
  platform::unregisterSymbol("PlatformTestSymbol");
  EXPECT_EQ(symFindByName(sysSymTbl, "PlatformTestSymbol", &value, nullptr), ERROR);
  EXPECT_EQ(symFindByName(nullptr, "x", &value, nullptr), ERROR);
}

TEST(LogMsg, FormatsAtOnceIntoTheCapture) {
  std::vector<std::string> lines;
  // The capture refers to the local lines, so it must be removed before lines goes out of scope.
  // That happens ahead of the ASSERT, which would otherwise leave the test early with the capture
  // still set.
  platform::setLogCapture([&](const std::string& line) { lines.push_back(line); });
  char text[] = "first";
  logMsg("%s(%d): %s\n", reinterpret_cast<_Vx_usr_arg_t>("file.cpp"), 42,
         reinterpret_cast<_Vx_usr_arg_t>(text), 0, 0, 0);
  text[0] = 'X';  // formatting must not be deferred
  platform::setLogCapture(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "file.cpp(42): first\n");
}

TEST(LogMsg, LongLinesAreNotCut) {
  std::vector<std::string> lines;
  platform::setLogCapture([&](const std::string& line) { lines.push_back(line); });
  // The sizes straddle a 1024-byte buffer: 1022 characters, the newline and the terminator just
  // fill it, and 1023 no longer fit. The return value counts the newline too, hence size + 1.
  for (size_t size : {1022u, 1023u, 1024u, 5000u}) {
    const std::string text(size, 'x');
    EXPECT_EQ(logMsg("%s\n", reinterpret_cast<_Vx_usr_arg_t>(text.c_str()), 0, 0, 0, 0, 0),
              static_cast<int>(size + 1));
  }
  platform::setLogCapture(nullptr);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(1022, 'x') + "\n");
  EXPECT_EQ(lines[1], std::string(1023, 'x') + "\n");
  EXPECT_EQ(lines[2], std::string(1024, 'x') + "\n");
  EXPECT_EQ(lines[3], std::string(5000, 'x') + "\n");
}

// Out of memory, a capture loses the line; the caller of the kernel call
// sees no exception.
TEST(LogMsg, ALineThatCannotBeCapturedIsLostQuietly) {
  std::vector<std::string> lines;
  platform::setLogCapture([&](const std::string& line) { lines.push_back(line); });
  int written = -1;
  // Armed only after the capture is in place, and disarmed before the next calls, so that the
  // failure hits logMsg alone. The text is too long for a string's internal buffer and therefore
  // needs an allocation.
  failing_new::FailAfter(0);
  EXPECT_NO_THROW(written = logMsg("a line longer than a short string\n", 0, 0, 0, 0, 0, 0));
  EXPECT_TRUE(failing_new::Disarm());
  platform::setLogCapture(nullptr);
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(lines.empty());
}

// A path is mapped only if it matches as a whole name: /c/qo-rt/system moves under the root, but
// /c/qo-rtx/file and /qo-rt.ini.bak stay as they are. The root's trailing slash is not doubled.
TEST(PathMapping, ControllerPathsGoUnderTheRoot) {
  platform::setControllerRoot("/tmp/qo-root/");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/qo-rt.ini", "/tmp/qo-root/qo-rt.ini"},
      {"/c/qo-rt/config/DeploymentFramework.ini", "/tmp/qo-root/c/qo-rt/config/DeploymentFramework.ini"},
      {"/c/qo-rt/system", "/tmp/qo-root/c/qo-rt/system"},
      {"/c/qo-rtx/file", "/c/qo-rtx/file"},
      {"/qo-rt.ini.bak", "/qo-rt.ini.bak"},
      {"/tmp/other", "/tmp/other"},
      {"relative/qo-rt.ini", "relative/qo-rt.ini"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::mapControllerPath(c.in), c.out) << c.in;
  platform::setControllerRoot("/");
  EXPECT_EQ(platform::mapControllerPath("/qo-rt.ini"), "/qo-rt.ini");
  platform::setControllerRoot("");
}

TEST(Errno, SetAndGet) {
  errnoSet(1234);
  EXPECT_EQ(errnoGet(), 1234);
  errnoSet(0);
}

}  // namespace

// Time text and locale names depend on the environment: every test program
// runs in UTC and the C locale, whatever the shell that started it has.
// Nor does a test reach the network unless it asks: the built-in TCP core is
// withdrawn, and the tests that talk to a peer over loopback put it back.
#include <cstdlib>
#include <ctime>

#include "platform/orvel/XTCoreControl.h"

namespace {
struct PinnedEnvironment {
  PinnedEnvironment() {
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    unsetenv("LANG");
    tzset();
    platform::orvel::useBuiltInXTCore(false);
  }
};
const PinnedEnvironment pinned;
}  // namespace

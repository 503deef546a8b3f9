// Time text and locale names depend on the environment: every test program
// runs in UTC and the C locale, whatever the shell that started it has.
#include <cstdlib>
#include <ctime>

namespace {
struct PinnedEnvironment {
  PinnedEnvironment() {
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    unsetenv("LANG");
    tzset();
  }
};
const PinnedEnvironment pinned;
}  // namespace

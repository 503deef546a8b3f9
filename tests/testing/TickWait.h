// Waiting in tests on the platform's tick clock: poll a condition tick by
// tick, never sleep for seconds.
#pragma once

#include "platform/vxworks.h"

namespace testing_support {

// Long enough never to be reached by a passing test, even under qemu.
constexpr int kLongWait = 60000;

// Polls tick by tick until done holds; false when ticks pass first.
template <typename Pred>
bool waitUntil(Pred done, int ticks = kLongWait) {
  for (int i = 0; i < ticks; ++i) {
    if (done()) return true;
    taskDelay(1);
  }
  return done();
}

}  // namespace testing_support

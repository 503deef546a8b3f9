// The controller's free-running timestamp counter: here the host's monotonic
// clock in nanoseconds, which fits the 32-bit frequency and never steps back.
#include <ctime>

#include "platform/vxworks.h"

extern "C" {

uint64_t qoTimestamp64(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t qoTimestampFreq(void) { return 1000000000u; }

}  // extern "C"

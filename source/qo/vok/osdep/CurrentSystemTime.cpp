/*
 * Reads the real-time clock and moves the reading from the 1970 epoch to the 1904 one. The
 * conversion is separate from the clock, so it also works on a given reading.
 */
#include "qo/vok/osdep/CurrentSystemTime.h"

#include <time.h>

namespace qo {
namespace vok {
namespace osdep {

namespace {
// Seconds from 1904-01-01 to 1970-01-01.
const AbsTime k_1970_TO_1904_BIAS(0u, 2082844800u, 0u, 0u);
}  // namespace

AbsTime ClockReadingToAbsTime(int64_t seconds, int32_t nanoseconds) {
  // The cast wraps the seconds: 2^32 + 5 becomes 5.
  AbsTime t(static_cast<int64_t>(static_cast<uint32_t>(seconds)));
  t += AbsTime(static_cast<double>(nanoseconds) / 1e9);
  t += k_1970_TO_1904_BIAS;
  return t;
}

AbsTime CurrentSystemTime() {
  struct timespec now = {0, 0};
  clock_gettime(CLOCK_REALTIME, &now);
  return ClockReadingToAbsTime(static_cast<int64_t>(now.tv_sec),
                               static_cast<int32_t>(now.tv_nsec));
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

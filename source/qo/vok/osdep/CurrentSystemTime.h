// The real-time clock as an absolute time.
#pragma once

#include <cstdint>

#include "qo/vok/AbsTime.h"

namespace qo {
namespace vok {
namespace osdep {

AbsTime CurrentSystemTime();

// A clock reading (seconds and nanoseconds since 1970) as an absolute time;
// the seconds are taken modulo 2^32, as the controller's clock counts them.
AbsTime ClockReadingToAbsTime(int64_t seconds, int32_t nanoseconds);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

// A duration in seconds (timeouts, elapsed time).
#pragma once

#include "qo/vok/FixedPoint128.h"
#include "qo/vok/TimeUnits.h"

namespace qo {
namespace vok {

class RelTime : public nQOZK100::tFixedPoint128<64u, true> {
 public:
  typedef nQOZK100::tFixedPoint128<64u, true> Fixed;

  RelTime() = default;
  using Fixed::Fixed;
  constexpr RelTime(const Fixed& seconds) : Fixed(seconds) {}
};

static_assert(sizeof(RelTime) == 16, "a relative time is four 32-bit words");

}  // namespace vok
}  // namespace qo

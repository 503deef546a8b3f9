// An absolute time: seconds since 1904-01-01 00:00:00 UTC.
#pragma once

#include "qo/vok/FixedPoint128.h"
#include "qo/vok/TimeUnits.h"

namespace qo {
namespace vok {

class AbsTime : public nQOZK100::tFixedPoint128<64u, true> {
 public:
  typedef nQOZK100::tFixedPoint128<64u, true> Fixed;

  AbsTime() = default;
  using Fixed::Fixed;
  constexpr AbsTime(const Fixed& seconds) : Fixed(seconds) {}

  // The fraction of the second in [0, 1); negative times count it from the
  // whole second below.
  double fractionAsDouble() const;
  // The same, but a value within rounding distance of 1.0 gives 0.0.
  double fractionOfSecond() const;

  static const AbsTime min;  // the most negative value; renders as empty text
  static const AbsTime max;
};

static_assert(sizeof(AbsTime) == 16, "an absolute time is four 32-bit words");

}  // namespace vok
}  // namespace qo

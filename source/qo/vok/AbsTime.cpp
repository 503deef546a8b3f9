#include "qo/vok/AbsTime.h"

#include <cfloat>
#include <cmath>

namespace qo {
namespace vok {

// Constant-initialised, so they hold before any static constructor runs.
const AbsTime AbsTime::min(0x80000000u, 0u, 0u, 0u);
const AbsTime AbsTime::max(0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);

double AbsTime::fractionAsDouble() const {
  return static_cast<double>(*this & Fixed(0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu));
}

double AbsTime::fractionOfSecond() const {
  const double f = fractionAsDouble();
  if (f < 1.0 && std::fabs(f - 1.0) > DBL_EPSILON * std::fmax(1.0, std::fabs(f))) return f;
  return 0.0;
}

}  // namespace vok
}  // namespace qo

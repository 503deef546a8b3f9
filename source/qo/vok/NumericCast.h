// Conversion between integer types that throws OutOfRange when the value
// does not fit, e.g. a negative pointer distance taken as a u32 length.
#pragma once

#include <limits>
#include <type_traits>

#include "qo/vok/Throw.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {

constexpr const char* kNumericCastFile = "qo/vok/NumericCast";
constexpr u32 kNumericCastLineNegative = 92;
constexpr u32 kNumericCastLineTooLarge = 97;

template <class To, class From>
To NumericCast(From value) {
  static_assert(std::is_integral<To>::value && std::is_integral<From>::value,
                "integers only");
  if constexpr (std::is_signed<From>::value) {
    if constexpr (!std::is_signed<To>::value) {
      if (value < 0) exception::Throw<exception::OutOfRange>(kNumericCastFile, kNumericCastLineNegative);
      if (static_cast<typename std::make_unsigned<From>::type>(value) > std::numeric_limits<To>::max())
        exception::Throw<exception::OutOfRange>(kNumericCastFile, kNumericCastLineTooLarge);
    } else {
      if (value < std::numeric_limits<To>::min() || value > std::numeric_limits<To>::max())
        exception::Throw<exception::OutOfRange>(kNumericCastFile, kNumericCastLineTooLarge);
    }
  } else {
    using UTo = typename std::make_unsigned<To>::type;
    if (value > static_cast<UTo>(std::numeric_limits<To>::max()))
      exception::Throw<exception::OutOfRange>(kNumericCastFile, kNumericCastLineTooLarge);
  }
  return static_cast<To>(value);
}

}  // namespace vok
}  // namespace qo

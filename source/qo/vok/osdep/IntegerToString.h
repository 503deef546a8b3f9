// Integers as text in any base from 2 to 36, with upper-case letters for the
// digits above 9.
#pragma once

#include <type_traits>

#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

// The digit's character; UnableToConvert unless 2 <= base <= 36 and
// digit < base.
WChar ConvertDigitToCharacter(u32 digit, u32 base);

// result = the digits of value in base. Values of up to 32 bits are taken as
// unsigned 32-bit numbers (a negative one gives its two's complement);
// a negative 64-bit value has no digits and throws UnableToConvert, as do a
// base outside 2 to 36 and more digits than the value's width in bits.
WString& IntegerToString(WString& result, i32 value, u32 base);
WString& IntegerToString(WString& result, u64 value, u32 base);

// The same for every width; T is one of the fixed-width integer types.
template <class T>
WString& IntegerToStringT(WString& result, T value, u32 base);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

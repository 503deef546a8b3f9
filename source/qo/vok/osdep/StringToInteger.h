// Text to integers: a base from 2 to 36, an optional sign, for base 16 an
// optional "0x", and overflow checks against the type's width.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

// Reads [text, text + length). Without strict, leading white space is
// skipped, an empty text reads as 0 and the digits before the first other
// character make the value; with strict, any of these throws UnableToConvert.
// A '-' is applied only in base 10: unsigned types give the negation modulo
// 2^width, signed types must hold the result. Letters are digits 10 to 35 in
// either case. T is a fixed-width integer of 8 to 64 bits, CharT char or WChar.
template <class T, class CharT>
T StringToInteger(const CharT* text, u32 length, u32 base, bool strict);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

// UTF-8 to wide text, unit by unit: sequences of one to three bytes, each one
// 16-bit unit (surrogate halves included). Anything else, overlong forms and
// stray continuation bytes among them, is InvalidSequence.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {

// Decodes the sequence at p and returns its length (1 to 3); out is set to 0
// and receives the unit unless countOnly. Stops at the first byte that is not
// a continuation, so a NUL-terminated input is never read past its end.
u32 DecodeUtf8Sequence(WChar& out, const u8* p, bool countOnly);

// One sequence of [p, end); returns the position after it. p null or at end:
// out = 0 and p is returned.
const u8* DecodeUtf8Char(const u8* p, const u8* end, WChar& out);

// Units that [p, end) decodes to; p null gives 0.
u32 Utf8ToWideLength(const u8* p, const u8* end);

// Decodes [p, end) into [dst, dstEnd); returns the units written. BufferOverflow
// when the output fills before the input ends.
u32 ConvertUtf8ToWide(const u8* p, const u8* end, WChar* dst, WChar* dstEnd);

// A new NUL-terminated array (free with delete[]) of the units of the n bytes
// at p; p null gives an array holding only the terminator.
WChar* Utf8ToWide(const char* p, u32 n);

}  // namespace vok
}  // namespace qo

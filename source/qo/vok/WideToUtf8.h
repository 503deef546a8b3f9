// Wide text to UTF-8, unit by unit: every 16-bit unit (a surrogate half
// included) becomes one sequence of one to three bytes.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {

// The length of unit's sequence; writes it at dst unless countOnly. When it
// does not fit before dstEnd nothing is written and the result is -2.
i32 EncodeUtf8Sequence(u8* dst, const u8* dstEnd, u32 unit, bool countOnly);

// Bytes that [p, end) encodes to, stopping before the unit that would take the
// sum beyond limit; p null gives 0.
u32 WideToUtf8Length(const WChar* p, const WChar* end, u32 limit);

// Encodes [p, end) into [dst, dstEnd) and returns the bytes written; units that
// do not fit are BufferOverflow (after those that fit were written).
u32 ConvertWideToUtf8(const WChar* p, const WChar* end, u8* dst, u8* dstEnd);

}  // namespace vok
}  // namespace qo

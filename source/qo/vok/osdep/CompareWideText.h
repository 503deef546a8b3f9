// Exact order of wide texts by unsigned 16-bit units.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

// NUL-terminated; null reads as empty. The difference of the first unequal
// units (or of a unit and the other text's terminator).
int CompareWideText(const WChar* a, const WChar* b);

// The first unequal units decide, else the difference of the lengths.
int CompareWideRange(const WChar* aBegin, const WChar* aEnd, const WChar* bBegin,
                     const WChar* bEnd);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

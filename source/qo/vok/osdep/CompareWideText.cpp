/*
 * Orders wide texts by the numeric value of their units, without case folding or locale. One
 * function stops at a terminator, the other at the ends of its ranges, so those may contain zero
 * units.
 */
#include "qo/vok/osdep/CompareWideText.h"

#include "qo/vok/CompareNoCase.h"

namespace qo {
namespace vok {
namespace osdep {

int CompareWideText(const WChar* a, const WChar* b) {
  static const WChar kEmpty[1] = {0};
  if (a == nullptr) a = kEmpty;
  if (b == nullptr) b = kEmpty;
  while (*a == *b && *a != 0) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

int CompareWideRange(const WChar* aBegin, const WChar* aEnd, const WChar* bBegin,
                     const WChar* bEnd) {
  const WChar* a = aBegin;
  const WChar* b = bBegin;
  for (; a != aEnd && b != bEnd; ++a, ++b)
    if (*a != *b) return static_cast<int>(*a) - static_cast<int>(*b);
  // Reached only when one range is a prefix of the other or both are equal.
  return LengthDifference(static_cast<u32>(aEnd - aBegin), static_cast<u32>(bEnd - bBegin));
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

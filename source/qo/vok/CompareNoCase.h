// Case-insensitive three-way comparison of wide and narrow text.
//
// Only 'a'..'z' fold (to upper case), on unsigned unit values, without the
// runtime's toupper: that follows the process locale, which changes at run
// time and would reorder case-insensitive maps while they hold keys.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "qo/vok/Types.h"

namespace qo {
namespace vok {

// The unit as an unsigned value with 'a'..'z' raised to 'A'..'Z'.
template <class CharT>
inline u32 FoldCase(CharT c) {
  const u32 u = static_cast<typename std::make_unsigned<CharT>::type>(c);
  return (u >= 'a' && u <= 'z') ? u - ('a' - 'A') : u;
}

// NUL-terminated texts; null reads as empty. At the first difference the
// result is the difference of the folded units, so a shorter text is less.
template <class CharT>
inline int CompareNoCase(const CharT* a, const CharT* b) {
  static const CharT kEmpty[1] = {0};
  if (a == nullptr) a = kEmpty;
  if (b == nullptr) b = kEmpty;
  for (;; ++a, ++b) {
    // Equal units fold alike: only a difference needs folding.
    if (*a == *b) {
      if (*a == 0) return 0;
      continue;
    }
    const u32 ua = FoldCase(*a);
    const u32 ub = FoldCase(*b);
    if (ua != ub || ua == 0) return static_cast<int>(ua) - static_cast<int>(ub);
  }
}

// Sign-preserving difference of two lengths, clamped to int.
inline int LengthDifference(u32 a, u32 b) {
  const i64 d = static_cast<i64>(a) - static_cast<i64>(b);
  if (d > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (d < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<int>(d);
}

// Two ranges: the first differing folded units decide, else the lengths.
template <class CharT>
inline int CompareNoCaseRange(const CharT* aBegin, const CharT* aEnd, const CharT* bBegin,
                              const CharT* bEnd) {
  const CharT* a = aBegin;
  const CharT* b = bBegin;
  // Equal units fold alike, so an equal prefix (identities share long ones)
  // is skipped eight bytes at a time; only a difference needs folding.
  constexpr std::size_t kStep = sizeof(u64) / sizeof(CharT);
  const std::size_t common = static_cast<std::size_t>(
      aEnd - aBegin < bEnd - bBegin ? aEnd - aBegin : bEnd - bBegin);
  for (std::size_t done = 0; done + kStep <= common; done += kStep, a += kStep, b += kStep) {
    u64 x;
    u64 y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    if (x != y) break;
  }
  for (; a != aEnd && b != bEnd; ++a, ++b) {
    if (*a == *b) continue;
    const u32 ua = FoldCase(*a);
    const u32 ub = FoldCase(*b);
    if (ua != ub) return static_cast<int>(ua) - static_cast<int>(ub);
  }
  return LengthDifference(static_cast<u32>(aEnd - aBegin), static_cast<u32>(bEnd - bBegin));
}

}  // namespace vok
}  // namespace qo

/*
 * Encodes 16-bit units as UTF-8, each by itself, so surrogate pairs are not joined. SequenceLength
 * decides the size for both measuring and writing, which keeps WideToUtf8Length in step with what
 * ConvertWideToUtf8 produces.
 */
#include "qo/vok/WideToUtf8.h"

#include "qo/vok/Exception.h"

namespace qo {
namespace vok {

namespace {
const char* const kFile = "qo/vok/WideToUtf8";
const u32 kLineNoDestination = 230;
const u32 kLineDestinationFull = 262;

u32 SequenceLength(u32 unit) { return unit <= 0x7F ? 1 : unit <= 0x7FF ? 2 : 3; }
}  // namespace

i32 EncodeUtf8Sequence(u8* dst, const u8* dstEnd, u32 unit, bool countOnly) {
  const u32 n = SequenceLength(unit);
  if (countOnly) return static_cast<i32>(n);
  // The order test comes first because a negative distance cast to size_t would look like ample
  // room.
  if (dstEnd < dst || static_cast<std::size_t>(dstEnd - dst) < n) return -2;
  if (n == 1) {
    dst[0] = static_cast<u8>(unit);
  } else if (n == 2) {
    dst[0] = static_cast<u8>(0xC0 | (unit >> 6));
    dst[1] = static_cast<u8>(0x80 | (unit & 0x3F));
  } else {
    // 0x20AC gives E2 82 AC: its top 4 bits, then two groups of 6.
    dst[0] = static_cast<u8>(0xE0 | (unit >> 12));
    dst[1] = static_cast<u8>(0x80 | ((unit >> 6) & 0x3F));
    dst[2] = static_cast<u8>(0x80 | (unit & 0x3F));
  }
  return static_cast<i32>(n);
}

u32 WideToUtf8Length(const WChar* p, const WChar* end, u32 limit) {
  if (p == nullptr) return 0;
  u32 total = 0;
  for (; p < end; ++p) {
    const u32 n = SequenceLength(*p);
    // total never exceeds limit, so this subtraction cannot wrap, whereas total + n could.
    if (n > limit - total) break;
    total += n;
  }
  return total;
}

u32 ConvertWideToUtf8(const WChar* p, const WChar* end, u8* dst, u8* dstEnd) {
  if (dst == nullptr || dstEnd < dst)
    exception::Throw<exception::InvalidArgument>(kFile, kLineNoDestination);
  if (p == nullptr) return 0;
  u8* out = dst;
  for (; p < end; ++p) {
    const i32 n = EncodeUtf8Sequence(out, dstEnd, *p, false);
    if (n < 0) break;
    out += n;
  }
  // Units remain only if the loop stopped at one that did not fit.
  if (p < end) exception::Throw<exception::BufferOverflow>(kFile, kLineDestinationFull);
  return static_cast<u32>(out - dst);
}

}  // namespace vok
}  // namespace qo

#include "qo/vok/Utf8ToWide.h"

#include <memory>

#include "qo/vok/Exception.h"
#include "qo/vok/SafeInteger.h"

namespace qo {
namespace vok {

namespace {

const char* const kFile = "qo/vok/Utf8ToWide";
// A bad two-byte sequence, or a byte that cannot lead any.
const u32 kLineBadTwoByte = 62;
const u32 kLineLongLead = 151;  // a lead of four bytes or more
const u32 kLineBadThreeByte = 76;
// A sequence that runs past the input, while decoding and while counting.
const u32 kLineCutShort = 323;
const u32 kLineCountCutShort = 171;
const u32 kLineNoDestination = 272;
const u32 kLineDestinationFull = 299;
const u32 kLineCopyFull = 243;

[[noreturn]] void ThrowInvalid(u32 line) { exception::Throw<exception::InvalidSequence>(kFile, line); }

bool IsContinuation(u8 b) { return b >= 0x80 && b <= 0xBF; }

// The length a lead byte announces; rejects the bytes that cannot lead.
u32 SequenceLength(u8 b0) {
  if (b0 <= 0x7F) return 1;
  if (b0 < 0xC2) ThrowInvalid(kLineBadTwoByte);  // continuation byte or overlong two-byte lead
  if (b0 <= 0xDF) return 2;
  if (b0 <= 0xEF) return 3;
  ThrowInvalid(kLineLongLead);
}

// One sequence that must lie within [p, end); lineShort when it runs past.
u32 DecodeBounded(WChar& out, const u8* p, const u8* end, bool countOnly, u32 lineShort) {
  const u32 n = SequenceLength(*p);
  if (static_cast<std::size_t>(end - p) < n) ThrowInvalid(lineShort);
  return DecodeUtf8Sequence(out, p, countOnly);
}

}  // namespace

u32 DecodeUtf8Sequence(WChar& out, const u8* p, bool countOnly) {
  out = 0;
  const u8 b0 = p[0];
  const u32 n = SequenceLength(b0);
  u32 unit = b0;
  if (n == 2) {
    const u8 b1 = p[1];
    if (!IsContinuation(b1)) ThrowInvalid(kLineBadTwoByte);
    unit = ((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu);
  } else if (n == 3) {
    const u8 b1 = p[1];
    if (!IsContinuation(b1)) ThrowInvalid(kLineBadThreeByte);
    const u8 b2 = p[2];
    if (!IsContinuation(b2) || (b0 == 0xE0 && b1 <= 0x9F)) ThrowInvalid(kLineBadThreeByte);
    unit = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
  }
  if (!countOnly) out = static_cast<WChar>(unit);
  return n;
}

const u8* DecodeUtf8Char(const u8* p, const u8* end, WChar& out) {
  if (p == nullptr || p == end) {
    out = 0;
    return p;
  }
  return p + DecodeBounded(out, p, end, false, kLineCutShort);
}

u32 Utf8ToWideLength(const u8* p, const u8* end) {
  if (p == nullptr) return 0;
  u32 units = 0;
  WChar unused;
  while (p < end) {
    p += DecodeBounded(unused, p, end, true, kLineCountCutShort);
    ++units;
  }
  return units;
}

namespace {

// Decodes until the input or the output ends; p comes back where it stopped.
u32 DecodeInto(const u8*& p, const u8* end, WChar* dst, WChar* dstEnd) {
  WChar* out = dst;
  while (p < end && out < dstEnd) {
    p += DecodeBounded(*out, p, end, false, kLineCutShort);
    ++out;
  }
  return static_cast<u32>(out - dst);
}

}  // namespace

u32 ConvertUtf8ToWide(const u8* p, const u8* end, WChar* dst, WChar* dstEnd) {
  if (dst == nullptr || dstEnd < dst)
    exception::Throw<exception::InvalidArgument>(kFile, kLineNoDestination);
  if (p == nullptr) return 0;
  const u32 written = DecodeInto(p, end, dst, dstEnd);
  if (p < end) exception::Throw<exception::BufferOverflow>(kFile, kLineDestinationFull);
  return written;
}

WChar* Utf8ToWide(const char* text, u32 n) {
  const u8* p = reinterpret_cast<const u8*>(text);
  const u8* end = p != nullptr ? p + n : nullptr;
  const u32 units = Utf8ToWideLength(p, end);
  const SafeInteger count = SafeInteger(units) + 1;
  // The byte size must fit 32 bits, as on the controller.
  const SafeInteger bytes = count * SafeInteger(static_cast<u32>(sizeof(WChar)));
  (void)bytes;
  std::unique_ptr<WChar[]> result(new WChar[count.value()]);
  u32 written = 0;
  if (p != nullptr) {
    written = DecodeInto(p, end, result.get(), result.get() + units);
    if (p < end) exception::Throw<exception::BufferOverflow>(kFile, kLineCopyFull);
  }
  result[written] = 0;
  return result.release();
}

}  // namespace vok
}  // namespace qo

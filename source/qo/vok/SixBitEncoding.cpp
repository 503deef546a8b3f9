/*
 * Converts bytes to printable text and back by regrouping 24 bits as four six-bit values, high
 * bits first. The length functions size the output exactly, and the converters rely on them
 * instead of checking for room as they write. The NString and AutoBuffer forms fill a local object
 * before they touch result.
 */
#include "qo/vok/SixBitEncoding.h"

namespace qo {
namespace vok {

namespace {

const u32 kFirstCharacter = 33;  // '!'

inline char SixBits(u32 value) { return static_cast<char>((value & 0x3F) + kFirstCharacter); }

// The distance from '!' as an unsigned 32-bit difference; only its low six
// bits are ever used, so the sign of char makes no difference.
inline u32 Distance(char c) { return static_cast<u32>(static_cast<unsigned char>(c)) - kFirstCharacter; }

}  // namespace

u32 BinaryTextLength(i32 n) {
  if (n <= 0) return 0;
  const u32 bytes = static_cast<u32>(n);
  const u32 rest = bytes % 3;
  // Five bytes give 4 + 3 = 7 characters, and seven decode to 3 + 2 = 5 bytes.
  return 4 * (bytes / 3) + (rest != 0 ? rest + 1 : 0);
}

u32 BinaryTextDecodedLength(u32 length) {
  const u32 rest = length % 4;
  return 3 * (length / 4) + (rest != 0 ? rest - 1 : 0);
}

NString& EncodeBinaryText(NString& result, const u8* data, i32 n) {
  const u32 length = BinaryTextLength(n);
  // Built apart from result, so data may point into result's own characters.
  NString text(length, '!');
  char* out = text.begin();
  const u32 bytes = n > 0 ? static_cast<u32>(n) : 0;
  u32 i = 0;
  // bytes is at most 0x7FFFFFFF, so i + 3 cannot wrap.
  for (; i + 3 <= bytes; i += 3) {
    const u32 b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    *out++ = SixBits(b0 >> 2);
    *out++ = SixBits((b0 & 3) << 4 | b1 >> 4);
    *out++ = SixBits((b1 & 15) << 2 | b2 >> 6);
    *out++ = SixBits(b2);
  }
  // A lone 0xFF becomes the values 63 and 48, the text "`Q"; the four low bits of the second are
  // zero fill.
  if (bytes - i == 1) {
    const u32 b0 = data[i];
    *out++ = SixBits(b0 >> 2);
    *out++ = SixBits((b0 & 3) << 4);
  } else if (bytes - i == 2) {
    const u32 b0 = data[i], b1 = data[i + 1];
    *out++ = SixBits(b0 >> 2);
    *out++ = SixBits((b0 & 3) << 4 | b1 >> 4);
    *out++ = SixBits((b1 & 15) << 2);
  }
  result.swap(text);
  return result;
}

u32 DecodeBinaryText(u8* out, const char* in, u32 length) {
  u8* const first = out;
  u32 i = 0;
  for (; i + 4 <= length; i += 4) {
    // A character below '!' wraps: a space gives 0xFFFFFFFF, whose low six bits are 63, the same
    // as '`'.
    const u32 d0 = Distance(in[i]), d1 = Distance(in[i + 1]);
    const u32 d2 = Distance(in[i + 2]), d3 = Distance(in[i + 3]);
    *out++ = static_cast<u8>(((d0 << 2) & 0xFC) | ((d1 >> 4) & 3));
    *out++ = static_cast<u8>(((d1 << 4) & 0xF0) | ((d2 >> 2) & 0x0F));
    *out++ = static_cast<u8>(((d2 << 6) & 0xC0) | (d3 & 0x3F));
  }
  const u32 rest = length - i;
  // Two characters hold 12 bits, enough for one byte, and three hold 18, enough for two; the spare
  // low bits are dropped.
  if (rest >= 2) {
    const u32 d0 = Distance(in[i]), d1 = Distance(in[i + 1]);
    *out++ = static_cast<u8>(((d0 << 2) & 0xFC) | ((d1 >> 4) & 3));
    if (rest == 3) {
      const u32 d2 = Distance(in[i + 2]);
      *out++ = static_cast<u8>(((d1 << 4) & 0xF0) | ((d2 >> 2) & 0x0F));
    }
  }
  return static_cast<u32>(out - first);
}

AutoBuffer& DecodeBinaryText(AutoBuffer& result, const NString& text) {
  const u32 length = text.length();
  const u32 size = BinaryTextDecodedLength(length);
  AutoBuffer bytes(size);
  if (size != 0) {
    bytes.grow(size);
    DecodeBinaryText(bytes.data(), text.c_str(), length);
  }
  result = bytes;
  return result;
}

}  // namespace vok
}  // namespace qo

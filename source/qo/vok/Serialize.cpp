/*
 * Writes and reads the wide-string and GUID wire forms, and raises the range errors that the
 * header's templates share. SerializeString and DeserializeString work on a private copy of the
 * cursor and store it back as their last step, so a throw midway leaves the caller's position
 * unchanged.
 */
#include "qo/vok/Serialize.h"

#include "qo/vok/Exception.h"
#include "qo/vok/Guid.h"
#include "qo/vok/Utf8ToWide.h"
#include "qo/vok/WideToUtf8.h"

namespace qo {
namespace vok {

void StoreReversed(u32 n, void* dest, const void* src) {
  u8* d = static_cast<u8*>(dest);
  const u8* s = static_cast<const u8*>(src);
  for (u32 i = 0; i < n; ++i) d[i] = s[n - 1 - i];
}

void LoadReversed(u32 n, void* dest, const void* src) { StoreReversed(n, dest, src); }

namespace detail {

void ThrowBufferOverflow() { exception::Throw<exception::BufferOverflow>(nullptr, 0); }
void ThrowDeserializationError() { exception::Throw<exception::DeserializationError>(nullptr, 0); }

namespace {
constexpr u32 kCountSize = 4;
constexpr u32 kMaxUtf8Length = 0xFFFFFFFFu - kCountSize;
}  // namespace

u32 StringSerializationSize(const WString& s) {
  return kCountSize + WideToUtf8Length(s.begin(), s.end(), kMaxUtf8Length);
}

void SerializeString(const WString& s, u8*& cursor, const u8* end) {
  // The whole size is known before a byte is written: two ASCII letters give total 6 and n 2.
  const u32 total = StringSerializationSize(s);
  if (!Fits(cursor, end, total)) ThrowBufferOverflow();
  const u32 n = total - kCountSize;
  u8* c = cursor;
  StoreLE32(c, n);
  c += kCountSize;
  if (n != 0) ConvertWideToUtf8(s.begin(), s.end(), c, c + n);
  cursor = c + n;
}

void DeserializeString(WString& s, const u8*& cursor, const u8* end) {
  const u8* c = cursor;
  u32 n = 0;
  // Advances only c, so a count with too few bytes behind it leaves cursor in front of the count.
  Deserialize(n, c, end);
  if (n == 0) {
    s.reserve(0);
    s.setLength(0);
    cursor = c;
    return;
  }
  if (!Fits(c, end, n)) ThrowDeserializationError();
  const u32 units = Utf8ToWideLength(c, c + n);  // InvalidSequence before s is touched
  // Capacity must come first, since setLength throws beyond it and writes the terminator.
  s.reserve(units);
  ConvertUtf8ToWide(c, c + n, s.begin(), s.begin() + units);
  s.setLength(units);
  cursor = c + n;
}

void SerializeGuid(const _GUID& g, u8*& cursor, const u8* end) {
  if (!Fits(cursor, end, 16)) ThrowBufferOverflow();
  StoreGuidLE(cursor, g);
  cursor += 16;
}

}  // namespace detail
}  // namespace vok
}  // namespace qo

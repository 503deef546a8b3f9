/*
 * Converts a GUID between its numeric fields, the 38-character braced text and the 16-byte forms.
 * Parsing passes one cursor and one ok flag through the small readers, so the constructor asks
 * only once, at the end, whether a character was wrong. Text is built by shifting the field
 * values, which keeps it independent of the host's byte order.
 */
#include "qo/vok/Guid.h"

#include <cstddef>
#include <cstring>

#include "qo/vok/ByteOrder.h"
#include "qo/vok/Exception.h"
#include "qo/vok/osdep/MakeGUID.h"

namespace qo {
namespace vok {

constexpr u32 Guid::kLineLength;
constexpr u32 Guid::kLineCharacter;
constexpr u32 Guid::kTextLength;

namespace {
const char kDigits[] = "0123456789ABCDEF";
}  // namespace

Guid::Guid() : _GUID(osdep::MakeGUID()) {}

Guid::Guid(const WString& text) : Guid(text.begin(), text.end()) {}

Guid::Guid(const WChar* begin, const WChar* end) : _GUID() {
  // 38 is two braces, four hyphens and 32 digits. A reversed range has a negative distance and
  // fails here too.
  if (end - begin != static_cast<std::ptrdiff_t>(kTextLength)) exception::Throw<exception::BadGuidString>(kFile, kLineLength);
  const WChar* p = begin;
  bool ok = true;
  _GUID g;
  ExpectChar(p, end, u'{', ok);
  g.Data1 = ReadHexField(p, end, 8, ok);
  ExpectChar(p, end, u'-', ok);
  g.Data2 = static_cast<u16>(ReadHexField(p, end, 4, ok));
  ExpectChar(p, end, u'-', ok);
  g.Data3 = static_cast<u16>(ReadHexField(p, end, 4, ok));
  ExpectChar(p, end, u'-', ok);
  for (int i = 0; i < 8; ++i) {
    // The hyphen before the third byte splits Data4 into groups of four and twelve digits.
    if (i == 2) ExpectChar(p, end, u'-', ok);
    g.Data4[i] = static_cast<u8>(ReadHexField(p, end, 2, ok));
  }
  ExpectChar(p, end, u'}', ok);
  if (!ok) exception::Throw<exception::BadGuidString>(kFile, kLineCharacter);
  *static_cast<_GUID*>(this) = g;
}

void Guid::toString(WString& out) const {
  // Built aside and swapped in last, so an exception during an append leaves out as it was.
  WString text;
  text.reserve(kTextLength);
  text.append(1, u'{');
  // High byte first: 0x12ABCDEF gives 12, AB, CD, EF.
  for (int shift = 24; shift >= 0; shift -= 8) AppendChar(text, static_cast<u8>(Data1 >> shift));
  text.append(1, u'-');
  AppendChar(text, static_cast<u8>(Data2 >> 8));
  AppendChar(text, static_cast<u8>(Data2));
  text.append(1, u'-');
  AppendChar(text, static_cast<u8>(Data3 >> 8));
  AppendChar(text, static_cast<u8>(Data3));
  text.append(1, u'-');
  for (int i = 0; i < 8; ++i) {
    if (i == 2) text.append(1, u'-');
    AppendChar(text, Data4[i]);
  }
  text.append(1, u'}');
  out.swap(text);
}

WString Guid::toString() const {
  WString out;
  toString(out);
  return out;
}

void AppendChar(WString& out, u8 byte) {
  const WChar pair[2] = {static_cast<WChar>(kDigits[byte >> 4]), static_cast<WChar>(kDigits[byte & 0x0F])};
  out.append(pair, 2);
}

void ExpectChar(const WChar*& p, const WChar* end, WChar expected, bool& ok) {
  if (!ok) return;
  if (p == end || *p != expected) {
    ok = false;
    return;
  }
  ++p;
}

u32 ReadHexDigit(const WChar*& p, const WChar* end, bool& ok) {
  if (!ok) return 0;
  if (p == end) {
    ok = false;
    return 0;
  }
  // The whole character is compared, so U+0130 is not taken for '0' by its low byte.
  const u32 c = *p;
  u32 value;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else {
    ok = false;
    return 0;
  }
  ++p;
  return value;
}

u32 ReadHexField(const WChar*& p, const WChar* end, u32 digits, bool& ok) {
  u32 value = 0;
  // "1F" goes from 0 to 1 to 0x1F. After a failure the value is meaningless, so callers must test
  // ok before using it.
  for (u32 i = 0; i < digits && ok; ++i) value = (value << 4) | ReadHexDigit(p, end, ok);
  return value;
}

// Needs 16 writable bytes at p. A Data1 of 0x11223344 is stored as 44 33 22 11, while Data4 is
// already bytes and keeps its order.
void StoreGuidLE(void* p, const _GUID& g) {
  u8* b = static_cast<u8*>(p);
  StoreLE32(b, g.Data1);
  StoreLE16(b + 4, g.Data2);
  StoreLE16(b + 6, g.Data3);
  std::memcpy(b + 8, g.Data4, 8);
}

// Here the same Data1 is stored as 11 22 33 44.
void StoreGuidBE(void* p, const _GUID& g) {
  u8* b = static_cast<u8*>(p);
  StoreBE32(b, g.Data1);
  StoreBE16(b + 4, g.Data2);
  StoreBE16(b + 6, g.Data3);
  std::memcpy(b + 8, g.Data4, 8);
}

// Reads what StoreGuidLE wrote; bytes from StoreGuidBE would come back with the three integers
// reversed.
_GUID LoadGuidLE(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  _GUID g;
  g.Data1 = LoadLE32(b);
  g.Data2 = LoadLE16(b + 4);
  g.Data3 = LoadLE16(b + 6);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

_GUID LoadGuidBE(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  _GUID g;
  g.Data1 = LoadBE32(b);
  g.Data2 = LoadBE16(b + 4);
  g.Data3 = LoadBE16(b + 6);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

}  // namespace vok
}  // namespace qo

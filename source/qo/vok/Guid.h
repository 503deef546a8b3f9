// The foundation's GUID value, its text form and the byte-order forms of a
// _GUID. The text form is built from the numbers, "{XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX}" with Data1, Data2 and Data3 as hexadecimal numbers and then
// the eight bytes of Data4, so it is the same on every host.
#pragma once

#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "vexo/vexo_types.h"

namespace qo {
namespace vok {

class Guid : public _GUID {
 public:
  static constexpr const char* kFile = "qo/vok/Guid";
  static constexpr u32 kLineLength = 228;
  static constexpr u32 kLineCharacter = 251;
  static constexpr u32 kTextLength = 38;

  // A fresh value from qo::vok::osdep::MakeGUID.
  Guid();
  Guid(const _GUID& g) : _GUID(g) {}  // NOLINT: a plain GUID converts
  // Parses the text form (digits of either case). BadGuidString: line 228 for
  // a length other than 38, line 251 for a wrong character.
  explicit Guid(const WString& text);
  // The text form in [begin, end).
  Guid(const WChar* begin, const WChar* end);

  void toString(WString& out) const;
  WString toString() const;

  friend bool operator==(const Guid& a, const Guid& b);
  friend bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }
};

// The one equality of GUID values, field by field.
inline bool SameGuid(const _GUID& a, const _GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

inline bool operator==(const Guid& a, const Guid& b) { return SameGuid(a, b); }

// Appends the byte as two upper-case hexadecimal digits.
void AppendChar(WString& out, u8 byte);

// Readers of hexadecimal text, left to right, sharing an ok flag: each one
// reads nothing once the flag is clear, and clears it at the end of the text
// or at a character it does not expect.
void ExpectChar(const WChar*& p, const WChar* end, WChar expected, bool& ok);
// 0-9, a-f, A-F.
u32 ReadHexDigit(const WChar*& p, const WChar* end, bool& ok);
// `digits` digits (at most 8), the first the most significant.
u32 ReadHexField(const WChar*& p, const WChar* end, u32 digits, bool& ok);

// The 16-byte forms: each integer in the given byte order, then Data4.
void StoreGuidLE(void* p, const _GUID& g);
void StoreGuidBE(void* p, const _GUID& g);
_GUID LoadGuidLE(const void* p);
_GUID LoadGuidBE(const void* p);

}  // namespace vok
}  // namespace qo

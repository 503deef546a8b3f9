// Conversion of wide text to the system's multibyte code page, through the
// controller's WideCharToMultiByte when it is there, else unit by unit with
// '?' for units above 255.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

// The mirror of AnsiToWide: [begin, end) into [target, targetEnd); returns the
// bytes written.
u32 WideToAnsi(const WChar* begin, const WChar* end, const char* localeName, u32 codePage,
               char* target, char*& targetEnd);
u32 WideToAnsi(const WChar* begin, const WChar* end, const char* localeName, char* target,
               char*& targetEnd);

// Bytes the conversion of [begin, end) needs.
u32 WideToAnsiLength(const WChar* begin, const WChar* end, const char* localeName, u32 codePage);
u32 WideToAnsiLength(const WChar* begin, const WChar* end, const char* localeName);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

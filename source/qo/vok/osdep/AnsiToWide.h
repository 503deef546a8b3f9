// Conversion of text in the system's multibyte code page to wide text, through
// the controller's MultiByteToWideChar when it is there, else byte by byte.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

// Converts [begin, end) into [target, targetEnd); targetEnd comes in as the end
// of the room and goes out as the end of what was written. Returns the units
// written. Throws PosixError when the room is too small or the conversion
// fails, and InvalidLocale for a locale other than "" or "US-ASCII" when the
// byte-by-byte conversion applies (a null locale name reads as "").
u32 AnsiToWide(const char* begin, const char* end, const char* localeName, u32 codePage,
               WChar* target, WChar*& targetEnd);
u32 AnsiToWide(const char* begin, const char* end, const char* localeName, WChar* target,
               WChar*& targetEnd);

// Units the conversion of [begin, end) needs.
u32 AnsiToWideLength(const char* begin, const char* end, const char* localeName, u32 codePage);
u32 AnsiToWideLength(const char* begin, const char* end, const char* localeName);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

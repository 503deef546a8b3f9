/*
 * Converts a range of code-page bytes to 16-bit units, or counts the units that would take. Both
 * operations look up the controller's function on each call and use it when it is there; otherwise
 * every byte becomes one unit. The overloads without a code page pass 0. The locale name matters
 * only to the byte-by-byte conversion.
 */
#include "qo/vok/osdep/AnsiToWide.h"

#include <cerrno>
#include <cstring>

#include "qo/vok/NumericCast.h"
#include "qo/vok/osdep/ConversionFailure.h"
#include "qo/vok/osdep/PosixError.h"
#include "qo/vok/osdep/RTSymbolLoader.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char* const kFile = "qo/vok/osdep/AnsiToWide";
// The controller's conversion refused the text, converting it or measuring it.
const u32 kLineConversionFailed = 205;
const u32 kLineLengthFailed = 174;
const u32 kLineInvalidLocale = 101;
const u32 kLineNoRoom = 109;

}  // namespace

u32 AnsiToWide(const char* begin, const char* end, const char* localeName, u32 codePage,
               WChar* target, WChar*& targetEnd) {
  // An empty range has to return here, because a count of 0 from the controller's function is
  // treated as a failure below.
  if (begin == end) {
    targetEnd = target;
    return 0;
  }
  const i32 bytes = NumericCast<i32>(end - begin);
  const i32 room = NumericCast<i32>(targetEnd - target);
  if (RTSymbolLoader::MultiByteToWideCharFn fn = RTSymbolLoader::instance().multiByteToWideChar) {
    errno = 0;
    const i32 n = fn(codePage, 0, begin, bytes, target, room);
    if (n <= 0) ThrowConversionFailure(kFile, kLineConversionFailed);
    targetEnd = target + n;
    return static_cast<u32>(n);
  }
  if (!IsPlainLocale(localeName))
    exception::Throw<exception::InvalidLocale>(kFile, kLineInvalidLocale);
  // The room is checked before the first unit is stored, so this failure leaves target unchanged.
  if (bytes > room) {
    errno = ENOBUFS;
    exception::Throw<PosixError>(kFile, kLineNoRoom);
  }
  // Going through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9
  // where char is signed.
  for (i32 i = 0; i < bytes; ++i) target[i] = static_cast<unsigned char>(begin[i]);
  targetEnd = target + bytes;
  return static_cast<u32>(bytes);
}

u32 AnsiToWide(const char* begin, const char* end, const char* localeName, WChar* target,
               WChar*& targetEnd) {
  return AnsiToWide(begin, end, localeName, 0, target, targetEnd);
}

u32 AnsiToWideLength(const char* begin, const char* end, const char* /*localeName*/,
                     u32 codePage) {
  if (begin == end) return 0;
  const i32 bytes = NumericCast<i32>(end - begin);
  if (RTSymbolLoader::MultiByteToWideCharFn fn = RTSymbolLoader::instance().multiByteToWideChar) {
    errno = 0;
    // A null target with no room asks the function only for the count.
    const i32 n = fn(codePage, 0, begin, bytes, nullptr, 0);
    if (n <= 0) ThrowConversionFailure(kFile, kLineLengthFailed);
    return static_cast<u32>(n);
  }
  // The locale is not checked here, so an unsupported name is refused only by the conversion
  // itself.
  return static_cast<u32>(bytes);
}

u32 AnsiToWideLength(const char* begin, const char* end, const char* localeName) {
  return AnsiToWideLength(begin, end, localeName, 0);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

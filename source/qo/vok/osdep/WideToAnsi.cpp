/*
 * Converts wide text to bytes, or measures the bytes needed, by one of two routes chosen at each
 * call. If the symbol loader has the controller's function, that does the work with the given code
 * page; otherwise units are narrowed one at a time. Callers normally measure first, then convert
 * into a buffer of that size.
 */
#include "qo/vok/osdep/WideToAnsi.h"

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

const char* const kFile = "qo/vok/osdep/WideToAnsi";
// The controller's conversion refused the text, converting it or measuring it.
const u32 kLineConversionFailed = 212;
const u32 kLineLengthFailed = 185;
const u32 kLineInvalidLocale = 102;
const u32 kLineNoRoom = 110;

}  // namespace

u32 WideToAnsi(const WChar* begin, const WChar* end, const char* localeName, u32 codePage,
               char* target, char*& targetEnd) {
  // Handled apart because a count of 0 from the controller is treated as a failure below.
  if (begin == end) {
    targetEnd = target;
    return 0;
  }
  const i32 units = NumericCast<i32>(end - begin);
  // targetEnd works both ways: on entry it marks the end of the buffer, on return the end of the
  // bytes written. No terminator is added by the loop below.
  const i32 room = NumericCast<i32>(targetEnd - target);
  if (RTSymbolLoader::WideCharToMultiByteFn fn = RTSymbolLoader::instance().wideCharToMultiByte) {
    errno = 0;
    const i32 n = fn(codePage, 0, begin, units, target, room, nullptr, nullptr);
    if (n <= 0) ThrowConversionFailure(kFile, kLineConversionFailed);
    targetEnd = target + n;
    return static_cast<u32>(n);
  }
  if (!IsPlainLocale(localeName))
    exception::Throw<exception::InvalidLocale>(kFile, kLineInvalidLocale);
  if (units > room) {
    errno = ENOBUFS;
    exception::Throw<PosixError>(kFile, kLineNoRoom);
  }
  for (i32 i = 0; i < units; ++i) {
    const u32 u = begin[i];
    // Unit 0xE9 becomes byte 0xE9, while 0x20AC becomes '?'.
    target[i] = static_cast<char>(u <= 0xFF ? u : '?');
  }
  targetEnd = target + units;
  return static_cast<u32>(units);
}

u32 WideToAnsi(const WChar* begin, const WChar* end, const char* localeName, char* target,
               char*& targetEnd) {
  return WideToAnsi(begin, end, localeName, 0, target, targetEnd);
}

// The locale name is not examined here; on the fallback route it is WideToAnsi that throws for one
// that is not plain.
u32 WideToAnsiLength(const WChar* begin, const WChar* end, const char* /*localeName*/,
                     u32 codePage) {
  if (begin == end) return 0;
  const i32 units = NumericCast<i32>(end - begin);
  if (RTSymbolLoader::WideCharToMultiByteFn fn = RTSymbolLoader::instance().wideCharToMultiByte) {
    errno = 0;
    const i32 n = fn(codePage, 0, begin, units, nullptr, 0, nullptr, nullptr);
    if (n <= 0) ThrowConversionFailure(kFile, kLineLengthFailed);
    return static_cast<u32>(n);
  }
  // Matches the fallback loop in WideToAnsi, which writes exactly one byte per unit.
  return static_cast<u32>(units);
}

u32 WideToAnsiLength(const WChar* begin, const WChar* end, const char* localeName) {
  return WideToAnsiLength(begin, end, localeName, 0);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

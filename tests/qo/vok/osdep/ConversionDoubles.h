// Doubles of the controller's code-page conversion functions, registered in
// the platform's symbol table for the run-time symbol loader to find.
#pragma once

#include <cerrno>

#include "platform/hooks.h"
#include "qo/vok/osdep/RTSymbolLoader.h"

namespace qo {
namespace vok {
namespace osdep {
namespace doubles {

struct Calls {
  int count = 0;
  u32 codePage = 99;
  u32 flags = 99;
  bool nullTarget = false;
  i32 room = -1;
};
inline Calls& calls() {
  static Calls c;
  return c;
}
// When set, the doubles fail with this errno (0: fail without setting one).
inline int& failWith() {
  static int f = -1;
  return f;
}

// Every byte b becomes the unit 0x100 + b, so the results differ from the
// plain conversion.
inline i32 MultiByteToWideChar(u32 codePage, u32 flags, const char* source, i32 sourceBytes,
                               WChar* target, i32 targetUnits) {
  Calls& c = calls();
  ++c.count;
  c.codePage = codePage;
  c.flags = flags;
  c.nullTarget = target == nullptr;
  c.room = targetUnits;
  if (failWith() >= 0) {
    if (failWith() > 0) errno = failWith();
    return 0;
  }
  if (target == nullptr) return sourceBytes;
  for (i32 i = 0; i < sourceBytes && i < targetUnits; ++i)
    target[i] = static_cast<WChar>(0x100 + static_cast<unsigned char>(source[i]));
  return sourceBytes < targetUnits ? sourceBytes : targetUnits;
}

// Every unit becomes two bytes: '#' and its low byte.
inline i32 WideCharToMultiByte(u32 codePage, u32 flags, const WChar* source, i32 sourceUnits,
                               char* target, i32 targetBytes, const char* defaultChar,
                               i32* usedDefault) {
  Calls& c = calls();
  ++c.count;
  c.codePage = codePage;
  c.flags = flags;
  c.nullTarget = target == nullptr;
  c.room = targetBytes;
  if (defaultChar != nullptr || usedDefault != nullptr) return 0;
  if (failWith() >= 0) {
    if (failWith() > 0) errno = failWith();
    return 0;
  }
  if (target == nullptr) return 2 * sourceUnits;
  i32 n = 0;
  for (i32 i = 0; i < sourceUnits && n + 2 <= targetBytes; ++i) {
    target[n++] = '#';
    target[n++] = static_cast<char>(source[i] & 0xFF);
  }
  return n;
}

inline void Install() {
  platform::registerSymbol("MultiByteToWideChar", reinterpret_cast<void*>(&MultiByteToWideChar));
  platform::registerSymbol("WideCharToMultiByte", reinterpret_cast<void*>(&WideCharToMultiByte));
  RTSymbolLoader::instance().reload();
}

inline void Remove() {
  platform::unregisterSymbol("MultiByteToWideChar");
  platform::unregisterSymbol("WideCharToMultiByte");
  RTSymbolLoader::instance().reload();
  calls() = Calls();
  failWith() = -1;
}

}  // namespace doubles
}  // namespace osdep
}  // namespace vok
}  // namespace qo

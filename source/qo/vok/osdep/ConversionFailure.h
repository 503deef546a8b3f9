// What the two code-page conversions share: the locale names the plain
// conversion accepts, and the failure report of the controller's functions.
#pragma once

#include <cerrno>
#include <cstring>

#include "qo/vok/Types.h"
#include "qo/vok/osdep/PosixError.h"

namespace qo {
namespace vok {
namespace osdep {

inline bool IsPlainLocale(const char* localeName) {
  return localeName == nullptr || localeName[0] == 0 || std::strcmp(localeName, "US-ASCII") == 0;
}

// errno is cleared before the call and given a number when the function set
// none, so that the failure can never read as error 0.
[[noreturn]] inline void ThrowConversionFailure(const char* file, u32 line) {
  if (errno == 0) errno = EILSEQ;
  exception::Throw<PosixError>(file, line);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

#include "qo/vok/osdep/PosixError.h"

#include <cerrno>
#include <cstring>

namespace qo {
namespace vok {
namespace osdep {

namespace {

// strerror_r comes in two forms: the XSI one returns an int and fills the
// buffer, the GNU one returns the text (which may not be the buffer).
[[maybe_unused]] inline const char* ErrorText(int rc, const char* buffer) {
  return rc == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] inline const char* ErrorText(const char* text, const char*) {
  return text != nullptr ? text : "Unknown error";
}

NString ErrorMessage(int err) {
  char buffer[256];
  buffer[0] = 0;
  return NString(ErrorText(strerror_r(err, buffer, sizeof buffer), buffer));
}

}  // namespace

// errno is taken as the argument of the delegation, before any allocation
// of the message can touch it.
PosixError::PosixError(const char* file, u32 line) : PosixError(file, line, errno, FromErrno()) {}

PosixError::PosixError(const char* file, u32 line, int err, FromErrno)
    : OSException(file, line, ErrorMessage(err), static_cast<u32>(err)) {}

PosixError::PosixError(const char* file, u32 line, const NString& message, u32 osCode)
    : OSException(file, line, message, osCode) {}

PosixError::~PosixError() = default;

u32 PosixError::getErrorCode() const {
  const u32 code = whatcode();
  if (code == 0) return 0;
  if (code == ENOENT) return 7;
  return 42;
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

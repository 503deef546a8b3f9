// A failed POSIX call: errno and its text.
#pragma once

#include "qo/vok/osdep/OSException.h"

namespace qo {
namespace vok {
namespace osdep {

class PosixError : public OSException {
 public:
  // From errno as it is now (read before anything else can change it).
  PosixError(const char* file, u32 line);
  PosixError(const char* file, u32 line, const NString& message, u32 osCode);
  ~PosixError() override;
  // 0 for error number 0, 7 for ENOENT, 42 otherwise.
  u32 getErrorCode() const override;

 private:
  struct FromErrno {};
  PosixError(const char* file, u32 line, int err, FromErrno);
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

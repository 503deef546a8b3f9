// A failure of the operating system, with its error number.
#pragma once

#include "qo/vok/Exception.h"

namespace qo {
namespace vok {
namespace osdep {

class OSException : public exception::Exception {
 public:
  OSException(const char* file, u32 line, const NString& message, u32 osCode);
  ~OSException() override;
  const char* what() const noexcept override;  // the message
  u32 getErrorCode() const override;           // 42
  virtual u32 whatcode() const;                // the error number

 private:
  NString message_;
  u32 osCode_;
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

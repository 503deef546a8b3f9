/*
 * Carries a system failure as a message and a number: what() returns the text, whatcode() the
 * number, and getErrorCode() a fixed 42 that PosixError overrides.
 */
#include "qo/vok/osdep/OSException.h"

namespace qo {
namespace vok {
namespace osdep {

OSException::OSException(const char* file, u32 line, const NString& message, u32 osCode)
    : Exception(file, line), message_(message), osCode_(osCode) {}
OSException::~OSException() = default;
const char* OSException::what() const noexcept { return message_.c_str(); }
u32 OSException::getErrorCode() const { return 42; }
u32 OSException::whatcode() const { return osCode_; }

}  // namespace osdep
}  // namespace vok
}  // namespace qo

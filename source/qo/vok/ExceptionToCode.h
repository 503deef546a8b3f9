// The result code of a caught exception, as an unexpected-exception report
// returns it to its catch-all handler (a task's exit value, a socket's
// status). It is not the module's boundary rule (ResultOfCurrentException):
// out of memory gives 2, and a foundation exception's code passes whatever
// its sign, as the reports' readers expect.
#pragma once

#include <exception>

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace exception {

// Null: 0x80004005 (E_FAIL); one of ours: its getErrorCode(); std::bad_alloc:
// 2; any other: 0x80004005.
u32 ExceptionToCode(const std::exception* e);

}  // namespace exception
}  // namespace vok
}  // namespace qo

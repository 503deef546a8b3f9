// The result code of a caught exception.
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

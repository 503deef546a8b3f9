// The one way the foundation throws its exceptions: Throw<E>(file, line, ...)
// throws E constructed from the throw site and the extra arguments.
//
// Strings throw and exceptions hold strings, so this header only declares the
// helper. Its definition is in "qo/vok/Exception.h"; the forms that header-only
// code (strings, vectors, safe integers) needs are compiled in Exception.cpp.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace exception {

class Exception;
class OutOfRange;
class OutOfRange2;
class InvalidArgument;
class InvalidArgument2;

// file: the source name the system reports (e.g. "qo/vok/StringBase"), or
// null; line: 0 when there is none.
template <class E, class... Args>
[[noreturn]] void Throw(const char* file, u32 line, Args... args);

}  // namespace exception
}  // namespace vok
}  // namespace qo

// The one way the system throws: Throw<E>(file, line, ...) throws E
// constructed from the throw site and the extra arguments;
// Throw<E>(kNoSite, ...) throws E constructed from the extra arguments alone,
// for what records no site (std::bad_alloc, the variant-value exceptions, a
// plain text).
//
// The site a throw reports is what callers and tests read back, so it is
// spelled out, never left to the compiler:
//   - file: the file's kFile, the source name the system reports (e.g.
//     "qo/vok/StringBase"); null only together with line 0, where no site is
//     reported;
//   - line: a named constant kLine<What> declared with kFile, one for each
//     reported line (sites that report the same line share it); no bare
//     numbers. __LINE__ only where the reported line is meant to follow the
//     source, and the file says so.
// The unexpected-exception reports and the release assertions name their
// sites the same way.
//
// Strings throw and exceptions hold strings, so this header only declares the
// site form. Its definition is in "qo/vok/Exception.h"; the forms that
// header-only code (strings, vectors, safe integers) needs are compiled in
// Exception.cpp.
#pragma once

#include <utility>

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace exception {

class Exception;
class OutOfRange;
class OutOfRange2;
class InvalidArgument;
class InvalidArgument2;

// file: the source name the system reports, or null; line: 0 when there is
// none.
template <class E, class... Args>
[[noreturn]] void Throw(const char* file, u32 line, Args... args);

// Marks a throw of something that records no site.
struct NoSite {};
constexpr NoSite kNoSite{};

template <class E, class... Args>
[[noreturn]] void Throw(NoSite, Args&&... args) {
  throw E(std::forward<Args>(args)...);
}

}  // namespace exception
}  // namespace vok
}  // namespace qo

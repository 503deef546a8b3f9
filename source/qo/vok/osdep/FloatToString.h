// Streams prepared for floating-point text. The wide form is over the host's
// wide character: the standard library has no stream facets for 16-bit units.
#pragma once

#include <ostream>

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

// The stream and its buffer get the named locale (all categories), or the
// global locale when the name is null. An unknown name throws
// std::runtime_error.
void ImbueStream(const char* localeName, std::ostream& stream);
void ImbueStream(const char* localeName, std::wostream& stream);

// The locale, scientific (true) or fixed (false) notation and the number of
// digits; a negative precision throws UnableToConvert.
void PrepareFloatStream(const char* localeName, bool scientific, i32 precision,
                        std::ostream& stream);
void PrepareFloatStream(const char* localeName, bool scientific, i32 precision,
                        std::wostream& stream);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

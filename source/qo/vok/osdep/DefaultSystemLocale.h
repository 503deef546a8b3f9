// The process's default locale, whose character classes the number parsers
// use: the native locale, or "C" when the native one cannot be made.
#pragma once

#include <locale>

namespace qo {
namespace vok {
namespace osdep {

const std::locale& GetDefaultSystemLocale();
// A counted copy, for a parser to hold while it works.
void CopyDefaultSystemLocale(std::locale& out);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

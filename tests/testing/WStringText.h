// Test text as the foundation's own strings and back, through the
// foundation's narrow/wide conversion (not the one-unit-per-byte widening of
// WideText.h, whose names these share: include one of the two).
#pragma once

#include <string>

#include "qo/vok/StringBase.h"

namespace testing_support {
namespace wstring {

inline qo::vok::WString Wide(const std::string& s) {
  return qo::vok::WString(s.c_str(), static_cast<qo::vok::u32>(s.size()));
}
inline std::string Narrow(const qo::vok::WString& s) { return std::string(qo::vok::NString(s).c_str()); }

}  // namespace wstring
}  // namespace testing_support

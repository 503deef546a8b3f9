// Test text as the system's wide text and back, one code unit per byte:
// names and identities in the tests are ASCII, and a byte above 0x7F stays
// one code unit (Latin-1) instead of being sign-extended.
#pragma once

#include <string>

namespace testing_support {

inline std::u16string Wide(const std::string& narrow) {
  std::u16string wide;
  for (char c : narrow) wide.push_back(static_cast<unsigned char>(c));
  return wide;
}

// Each code unit cut to its low byte.
inline std::string Narrow(const std::u16string& wide) {
  std::string narrow;
  for (char16_t c : wide) narrow.push_back(static_cast<char>(c));
  return narrow;
}

}  // namespace testing_support

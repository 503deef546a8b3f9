// Fixed-point values as their four words, so that test tables state exact
// bits and failures print them in hexadecimal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "qo/vok/FixedPoint128.h"

namespace qo {
namespace vok {
namespace testing {

typedef nQOZK100::tFixedPoint128<64u, true> Fixed;
typedef nQOZK100::tFixedPoint128<64u, false> UFixed;

struct Words {
  uint32_t ih, il, fh, fl;
  bool operator==(const Words& o) const {
    return ih == o.ih && il == o.il && fh == o.fh && fl == o.fl;
  }
  bool operator!=(const Words& o) const { return !(*this == o); }
  Fixed fixed() const { return Fixed(ih, il, fh, fl); }
  UFixed ufixed() const { return UFixed(ih, il, fh, fl); }
};

inline std::ostream& operator<<(std::ostream& os, const Words& w) {
  char text[64];
  std::snprintf(text, sizeof text, "{0x%08X, 0x%08X, 0x%08X, 0x%08X}", static_cast<unsigned>(w.ih),
                static_cast<unsigned>(w.il), static_cast<unsigned>(w.fh),
                static_cast<unsigned>(w.fl));
  return os << text;
}

template <unsigned F, bool S>
Words WordsOf(const nQOZK100::tFixedPoint128<F, S>& v) {
  Words w;
  v.getWords(&w.ih, &w.il, &w.fh, &w.fl);
  return w;
}

}  // namespace testing
}  // namespace vok
}  // namespace qo

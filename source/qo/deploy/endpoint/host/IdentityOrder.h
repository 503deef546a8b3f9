// The order of assembly identities in every set and map of the engine:
// wide strings ignoring case, so two identities that differ only in case are
// one key. Lookups may pass plain text, which saves a string per lookup.
#pragma once

#include <set>

#include "qo/vok/StringBase.h"

struct IdentityLess {
  typedef void is_transparent;

  bool operator()(const qo::vok::WString& a, const qo::vok::WString& b) const {
    return a.compareNoCase(b) < 0;
  }
  // Null text reads as empty.
  bool operator()(const qo::vok::WString& a, const qo::vok::WChar* b) const {
    return a.compareNoCase(b) < 0;
  }
  bool operator()(const qo::vok::WChar* a, const qo::vok::WString& b) const {
    return b.compareNoCase(a) > 0;
  }
};

typedef std::set<qo::vok::WString, IdentityLess> IdentitySet;

// Result codes for exceptions at the module's boundary. A caller of a
// COM-style method or an exported function may be C, and unwinding through
// its frames is undefined, so every such entry ends its work here.
//
// The one rule, for whatever reaches a boundary:
//   - std::bad_alloc gives E_OUTOFMEMORY;
//   - a foundation exception gives its code when that is negative, else
//     E_FAIL, so that no failure reads as success;
//   - anything else gives E_FAIL.
// Where the caller is promised less, a site narrows the rule with
// KeptCodes::kOutOfMemoryOnly and says why. Sites whose callers are promised
// answers of their own catch by name beside the call: the host protocol's
// transport failures, the sender's protocol creation and connection id, the
// file endpoint's open, the network endpoint's reading of updated
// signatures; CQOComObject::CreateInstance answers E_OUTOFMEMORY
// for whatever stops an object being made, and the graph rebuild
// kRebuildFailed for whatever stops its plan. The unexpected-exception
// reports have a code of their own (ExceptionToCode), which is no boundary
// result.
#pragma once

#include "qo/vok/StringBase.h"
#include "vexo/vexo_types.h"

namespace qo {
namespace deploy {

// Which failures keep a code of their own.
enum class KeptCodes {
  kOutOfMemoryAndFoundation,  // the rule
  kOutOfMemoryOnly,           // a foundation exception too gives E_FAIL
};

// The code of the exception being handled (call only inside a catch block).
HRESULT ResultOfCurrentException(KeptCodes kept = KeptCodes::kOutOfMemoryAndFoundation) noexcept;

// Runs body (returning HRESULT) and turns whatever it throws into a code.
template <class Body>
HRESULT GuardedCall(Body&& body, KeptCodes kept = KeptCodes::kOutOfMemoryAndFoundation) noexcept {
  try {
    return body();
  } catch (...) {
    return ResultOfCurrentException(kept);
  }
}

// Hands a caller-owned copy of field to *out. An empty field gives an empty
// string; only a lost non-empty copy is E_OUTOFMEMORY; a null out E_POINTER.
HRESULT CopyStringOut(const qo::vok::WString& field, qo::vok::WChar** out) noexcept;

}  // namespace deploy
}  // namespace qo

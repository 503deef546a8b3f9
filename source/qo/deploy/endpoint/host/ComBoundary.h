// Result codes for exceptions at the module's boundary. A caller of a
// COM-style method or an exported function may be C, and unwinding through
// its frames is undefined, so every such entry ends its work here.
#pragma once

#include "qo/vok/StringBase.h"
#include "vexo/vexo_types.h"

namespace qo {
namespace deploy {

// The code of the exception being handled (call only inside a catch block):
// std::bad_alloc gives E_OUTOFMEMORY; a foundation exception its code when
// that is negative, else E_FAIL, so that no failure reads as success;
// anything else E_FAIL.
HRESULT ResultOfCurrentException() noexcept;

// Runs body (returning HRESULT) and turns whatever it throws into a code.
template <class Body>
HRESULT GuardedCall(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return ResultOfCurrentException();
  }
}

// Hands a caller-owned copy of field to *out. An empty field gives an empty
// string; only a lost non-empty copy is E_OUTOFMEMORY; a null out E_POINTER.
HRESULT CopyStringOut(const qo::vok::WString& field, qo::vok::WChar** out) noexcept;

}  // namespace deploy
}  // namespace qo

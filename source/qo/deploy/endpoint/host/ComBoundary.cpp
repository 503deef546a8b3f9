/*
 * Rethrows the exception in flight to sort it by type into a result code, and copies string fields
 * into memory the caller owns.
 */
#include "qo/deploy/endpoint/host/ComBoundary.h"

#include <exception>
#include <new>

#include "qo/vok/AllocWideString.h"
#include "qo/vok/Exception.h"
#include "vexo/vexo_host_end.h"

namespace qo {
namespace deploy {

HRESULT ResultOfCurrentException(KeptCodes kept) noexcept {
  // A bare throw with no exception in flight would end the program through std::terminate.
  if (!std::current_exception()) return E_FAIL;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const qo::vok::exception::Exception& e) {
    if (kept == KeptCodes::kOutOfMemoryOnly) return E_FAIL;
    try {
      const HRESULT code = static_cast<HRESULT>(e.getErrorCode());
      return code < 0 ? code : E_FAIL;
    } catch (...) {
      return E_FAIL;
    }
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CopyStringOut(const qo::vok::WString& field, qo::vok::WChar** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = AllocWideStringLen(field.c_str(), field.length());
  // A null copy of an empty field still counts as success.
  if (*out == nullptr && !field.empty()) return E_OUTOFMEMORY;
  return S_OK;
}

}  // namespace deploy
}  // namespace qo

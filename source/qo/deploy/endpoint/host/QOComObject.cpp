/*
 * Answers QueryInterface by walking a class's interface map in order, and aborts when the object
 * or the map breaks the contract. A simple entry yields a pointer inside the object with a
 * reference added for the caller; a function entry decides for itself and may pass the request on.
 */
#include "qo/deploy/endpoint/host/QOComObject.h"

#include <cstdio>
#include <cstdlib>

#include "qo/vok/Guid.h"

namespace {

IUnknown* InterfaceAt(void* object, uint32_t offset) {
  return reinterpret_cast<IUnknown*>(static_cast<char*>(object) + offset);
}

}  // namespace

void CQOComObjectRootBase::ContractViolation(const char* what) noexcept {
  std::fprintf(stderr, "COM object contract broken: %s\n", what);
  std::abort();
}

HRESULT CQOComObjectRootBase::InternalQueryInterface(void* object,
                                                     const QOComIntmapEntry* entries,
                                                     const _GUID& iid, void** out) noexcept {
  if (object == nullptr) ContractViolation("QueryInterface on a null object");
  if (entries == nullptr || entries->kind != kQOComEntrySimple || entries->piid == nullptr) {
    ContractViolation("interface map must start with a simple entry");
  }
  if (out == nullptr) return E_POINTER;
  *out = nullptr;

  // The first interface stands for IUnknown.
  if (qo::vok::SameGuid(iid, IID_IUnknown)) {
    // Answered before the walk, so that IUnknown is the same pointer on each request, as COM
    // identity requires.
    IUnknown* unknown = InterfaceAt(object, entries->offset);
    unknown->AddRef();
    *out = unknown;
    return S_OK;
  }

  for (const QOComIntmapEntry* entry = entries; entry->kind != kQOComEntryEnd; ++entry) {
    if (entry->piid != nullptr && !qo::vok::SameGuid(*entry->piid, iid)) continue;
    if (entry->kind == kQOComEntrySimple) {
      if (entry->piid == nullptr) ContractViolation("simple interface entry without iid");
      IUnknown* itf = InterfaceAt(object, entry->offset);
      itf->AddRef();
      *out = itf;
      return S_OK;
    }
    const QOComEntryFunc func = reinterpret_cast<QOComEntryFunc>(entry->kind);
    const HRESULT hr = func(object, iid, out, entry->offset);
    // S_OK ends the walk, and so does a failure from an entry that names this iid. A failure from
    // a catch-all entry, or another success code such as S_FALSE, leaves the later entries their
    // turn.
    if (hr == S_OK || (FAILED(hr) && entry->piid != nullptr)) return hr;
  }
  // A function entry that declined may have written into out.
  *out = nullptr;
  return E_NOINTERFACE;
}

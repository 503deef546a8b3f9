// The module's exported functions: plain C symbols, the only way in. Each
// turns every exception into a result code before returning to its caller.
#include "qo/deploy/endpoint/host/AssemblyPackage.h"
#include "qo/deploy/endpoint/host/CAssemblyHostFileEndPoint.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"
#include "vexo/vexo_host_end.h"

using qo::deploy::GuardedCall;

extern "C" {

VEXO_API HRESULT CreateAssemblyPackage(IuxAssembly** out) {
  return GuardedCall([&] { return CAssemblyPackage::Create(reinterpret_cast<void**>(out)); });
}

VEXO_API HRESULT CreateAssemblyHostEndPoint2(const qo::vok::WChar* name, uint32_t kind,
                                             const qo::vok::WChar* location,
                                             IuxAssemblyHostEndPoint2** out) {
  if (out == nullptr) return E_POINTER;
  // The network endpoint (kind 0) is not part of this module yet.
  if (kind == 0) return E_NOTIMPL;
  if (kind != 1) return E_INVALIDARG;
  return GuardedCall([&] {
    CQOComObject<CAssemblyHostFileEndPoint>* created = nullptr;
    HRESULT hr = CQOComObject<CAssemblyHostFileEndPoint>::CreateInstance(&created);
    if (hr < 0) return hr;
    // Referenced before initialising, so that a failure destroys it.
    created->AddRef();
    qo::deploy::HeldRef<CQOComObject<CAssemblyHostFileEndPoint>> endpoint(created);
    hr = endpoint->Initialize(name, location);
    if (hr < 0) return hr;
    return endpoint->QueryInterface(IID_IuxAssemblyHostEndPoint2, reinterpret_cast<void**>(out));
  });
}

}  // extern "C"

// The module's exported functions: plain C symbols, the only way in. Each
// turns every exception into a result code before returning to its caller.
#include "qo/deploy/endpoint/host/AssemblyPackage.h"
#include "qo/deploy/endpoint/host/CAssemblyHostFileEndPoint.h"
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/deploy/endpoint/host/CAssemblyPackageSender.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"
#include "qo/vok/StringBase.h"
#include "vexo/vexo_host_end.h"

using qo::deploy::GuardedCall;

namespace {

// Creates T, initialises it with args and hands it out as the interface
// iid. The object is referenced before its initialisation, so that a
// failing or throwing initialisation destroys it.
template <class T, class Out, class... Args>
HRESULT CreateInitialised(const IID& iid, Out** out, Args... args) {
  CQOComObject<T>* created = nullptr;
  HRESULT hr = CQOComObject<T>::CreateInstance(&created);
  if (hr < 0) return hr;
  created->AddRef();
  qo::deploy::HeldRef<CQOComObject<T>> object(created);
  hr = object->Initialize(args...);
  if (hr < 0) return hr;
  return object->QueryInterface(iid, reinterpret_cast<void**>(out));
}

}  // namespace

extern "C" {

VEXO_API HRESULT CreateAssemblyPackage(IuxAssembly** out) {
  return GuardedCall([&] { return CAssemblyPackage::Create(reinterpret_cast<void**>(out)); });
}

VEXO_API HRESULT CreateAssemblyPackageSender2(const qo::vok::WChar* target, IuxAssemblySender** out) {
  if (out == nullptr) return E_POINTER;
  return GuardedCall([&] {
    return CreateInitialised<CAssemblyPackageSender>(IID_IuxAssemblySender, out, target);
  });
}

VEXO_API HRESULT CreateAssemblyPackageSender(const char* target, IuxAssemblySender** out) {
  if (out == nullptr) return E_POINTER;
  return GuardedCall([&] {
    // The target's text in the system code page.
    const qo::vok::NString narrow(target != nullptr ? target : "");
    const qo::vok::WString wide(narrow.c_str(), narrow.length());
    return CreateAssemblyPackageSender2(wide.c_str(), out);
  });
}

VEXO_API HRESULT CreateAssemblyHostEndPoint2(const qo::vok::WChar* name, uint32_t kind,
                                             const qo::vok::WChar* location,
                                             IuxAssemblyHostEndPoint2** out) {
  if (out == nullptr) return E_POINTER;
  if (kind == 0) {
    return GuardedCall([&] {
      return CreateInitialised<CAssemblyHostNetworkEndPoint>(IID_IuxAssemblyHostEndPoint2, out,
                                                             name, location);
    });
  }
  if (kind == 1) {
    return GuardedCall([&] {
      return CreateInitialised<CAssemblyHostFileEndPoint>(IID_IuxAssemblyHostEndPoint2, out, name,
                                                          location);
    });
  }
  return E_INVALIDARG;
}

VEXO_API HRESULT CreateAssemblyHostEndPoint(const qo::vok::WChar* name,
                                            const qo::vok::WChar* location,
                                            IuxAssemblyHostEndPoint** out) {
  if (out == nullptr) return E_POINTER;
  IuxAssemblyHostEndPoint2* endpoint = nullptr;
  const HRESULT hr = CreateAssemblyHostEndPoint2(name, 0, location, &endpoint);
  // Every interface of the chain is the same pointer: the reference moves.
  if (hr >= 0) *out = endpoint;
  return hr;
}

}  // extern "C"

// The module's exported functions: plain C symbols, the only way in. Each
// turns every exception into a result code before returning to its caller.
#include "qo/BuildInfo.h"
#include "qo/deploy/endpoint/host/AssemblyPackage.h"
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/deploy/endpoint/host/CAssemblyHostFileEndPoint.h"
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/deploy/endpoint/host/CAssemblyPackageSender.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/OutputBuffer.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Utf8ToWide.h"
#include "qo/vok/Vector.h"
#include "vexo/vexo_host_end.h"

using qo::deploy::GuardedCall;
using qo::deploy::KeptCodes;
using qo::vok::WChar;

namespace {

// The version strings: this build's own metadata.
const char* const nQOVersion_versionStringArray[] = {
    "nQOVersion_CompanyName=" QO_BUILD_COMPANY,
    "nQOVersion_LegalCopyright=" QO_BUILD_COPYRIGHT,
    "nQOVersion_ProductName=" QO_BUILD_PRODUCT,
    "nQOVersion_OriginalFilename=" QO_BUILD_FILE_NAME,
    "nQOVersion_FileDescription=" QO_BUILD_DESCRIPTION,
    "nQOVersion_ProductVersion=" QO_BUILD_VERSION,
    "nQOVersion_FileVersion=" QO_BUILD_VERSION,
    "nQOVersion_InternalName=" QO_BUILD_INTERNAL_NAME,
    "nQOVersion_Comments=" QO_BUILD_COMMENTS,
    nullptr,
};

// The document as a caller-owned wide string. The bytes are UTF-8, as the
// declaration says, so each character comes back as itself.
HRESULT HandOutXml(qo::vok::MemBufferOutputBuffer& out, WChar** xml) {
  const qo::vok::AutoBuffer& bytes = out.buffer();
  const qo::vok::u8* begin = bytes.data();
  const qo::vok::u8* end = begin + bytes.size();
  qo::vok::WString text(qo::vok::Utf8ToWideLength(begin, end), WChar(0));
  qo::vok::ConvertUtf8ToWide(begin, end, text.begin(), text.end());
  *xml = AllocWideStringLen(text.c_str(), text.length());
  return *xml != nullptr ? S_OK : E_OUTOFMEMORY;
}

const qo::vok::u32 kInitialXmlCapacity = 1024;

// Creates T, initialises it with args and hands it out as the interface
// iid. The object is referenced before its initialisation, so that a
// failing or throwing initialisation destroys it.
template <class T, class Out, class... Args>
HRESULT CreateInitialised(const IID& iid, Out** out, Args... args) {
  CQOComObject<T>* created = nullptr;
  HRESULT hr = CQOComObject<T>::CreateInstance(&created);
  if (hr < 0) return hr;
  const qo::vok::ComPtr<CQOComObject<T>> object(created);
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
  if (kind == VEXO_ENDPOINT_KIND_NETWORK) {
    return GuardedCall([&] {
      return CreateInitialised<CAssemblyHostNetworkEndPoint>(IID_IuxAssemblyHostEndPoint2, out,
                                                             name, location);
    });
  }
  if (kind == VEXO_ENDPOINT_KIND_FILE) {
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
  const HRESULT hr =
      CreateAssemblyHostEndPoint2(name, VEXO_ENDPOINT_KIND_NETWORK, location, &endpoint);
  // Every interface of the chain is the same pointer: the reference moves.
  if (hr >= 0) *out = endpoint;
  return hr;
}

VEXO_API HRESULT WriteAssemblyPackageToXML(IuxAssembly* package, WChar** xml) {
  if (package == nullptr || xml == nullptr) return E_POINTER;
  // The XML functions answer every failure but memory with E_FAIL, as their
  // callers are promised.
  return GuardedCall(
      [&] {
        qo::vok::MemBufferOutputBuffer out(kInitialXmlCapacity);
        if (qo::deploy::WritePackageToXML(package, 1, out) != S_OK) return E_FAIL;
        return HandOutXml(out, xml);
      },
      KeptCodes::kOutOfMemoryOnly);
}

VEXO_API HRESULT WriteAssemblyPackagesToXML(IuxAssembly** packages, uint32_t count,
                                            const WChar* name, WChar** xml) {
  if (packages == nullptr || xml == nullptr) return E_POINTER;
  return GuardedCall(
      [&] {
        qo::vok::Vector<IuxAssembly*> assemblies;
        assemblies.reserve(count);
        for (uint32_t i = 0; i < count; ++i) assemblies.push_back(packages[i]);
        qo::vok::MemBufferOutputBuffer out(kInitialXmlCapacity);
        if (qo::deploy::WritePackagesToXML(qo::vok::WString(name), assemblies, 1, out) != S_OK) {
          return E_FAIL;
        }
        return HandOutXml(out, xml);
      },
      KeptCodes::kOutOfMemoryOnly);
}

VEXO_API const char* const* nQOVersion_VEXO_HOST_END_getVersionStringArray(void) {
  return nQOVersion_versionStringArray;
}

}  // extern "C"

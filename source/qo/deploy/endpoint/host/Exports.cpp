// The module's exported functions: plain C symbols, the only way in. Each
// turns every exception into a result code before returning to its caller.
#include <exception>
#include <new>

#include "qo/BuildInfo.h"
#include "qo/deploy/endpoint/host/AssemblyPackage.h"
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/OutputBuffer.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Utf8ToWide.h"
#include "qo/vok/Vector.h"
#include "vexo/vexo_host_end.h"

using qo::deploy::GuardedCall;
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

// The XML functions' own mapping: out of memory is E_OUTOFMEMORY, any other
// standard exception E_FAIL; whatever else escapes goes through the one
// boundary mapping.
template <class Body>
HRESULT GuardedXmlCall(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  } catch (...) {
    return qo::deploy::ResultOfCurrentException();
  }
}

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

}  // namespace

extern "C" {

VEXO_API HRESULT CreateAssemblyPackage(IuxAssembly** out) {
  return GuardedCall([&] { return CAssemblyPackage::Create(reinterpret_cast<void**>(out)); });
}

VEXO_API HRESULT WriteAssemblyPackageToXML(IuxAssembly* package, WChar** xml) {
  if (package == nullptr || xml == nullptr) return E_POINTER;
  return GuardedXmlCall([&] {
    qo::vok::MemBufferOutputBuffer out(kInitialXmlCapacity);
    if (qo::deploy::WritePackageToXML(package, 1, out) != S_OK) return E_FAIL;
    return HandOutXml(out, xml);
  });
}

VEXO_API HRESULT WriteAssemblyPackagesToXML(IuxAssembly** packages, uint32_t count,
                                            const WChar* name, WChar** xml) {
  if (packages == nullptr || xml == nullptr) return E_POINTER;
  return GuardedXmlCall([&] {
    qo::vok::Vector<IuxAssembly*> assemblies;
    assemblies.reserve(count);
    for (uint32_t i = 0; i < count; ++i) assemblies.push_back(packages[i]);
    qo::vok::MemBufferOutputBuffer out(kInitialXmlCapacity);
    if (qo::deploy::WritePackagesToXML(qo::vok::WString(name), assemblies, 1, out) != S_OK) {
      return E_FAIL;
    }
    return HandOutXml(out, xml);
  });
}

VEXO_API const char* const* nQOVersion_VEXO_HOST_END_getVersionStringArray(void) {
  return nQOVersion_versionStringArray;
}

}  // extern "C"

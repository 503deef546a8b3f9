#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"

#include <cstdlib>

#include "qo/vok/AllocWideString.h"
#include "qo/vok/Guid.h"
#include "qo/vok/NumericCast.h"
#include "qo/vok/SixBitEncoding.h"

using qo::vok::NString;
using qo::vok::WChar;
using qo::vok::WString;

namespace qo {
namespace deploy {

const char* const kTagnameMasterRegistry = "MasterRegistry";
const char* const kTagnameAssemblies = "Assemblies";
const char* const kTagnameAssembly = "Assembly";
const char* const kTagnameDependency = "Dependency";
const char* const kAttrnameName = "Name";
const char* const kAttrnameVersion = "Version";
const char* const kAttrnameIdentity = "Identity";
const char* const kAttrnameHandlerId = "HandlerID";
const char* const kAttrnameOwner = "Owner";
const char* const kAttrnameSignature = "Signature";
const char* const kAttrnameDestinationPath = "DestinationPath";
const char* const kAttrnameCustomMetaData = "CustomMetaData";

namespace {

// Everything an assembly hands out for one element, given back on every
// path out of the write, an exception of the XML writer included.
struct AssemblyFields {
  AssemblyFields() = default;
  AssemblyFields(const AssemblyFields&) = delete;
  AssemblyFields& operator=(const AssemblyFields&) = delete;

  ~AssemblyFields() {
    FreeWideString(identity);
    FreeWideString(name);
    FreeWideString(owner);
    FreeWideString(signature);
    FreeWideString(version);
    FreeWideString(destinationPath);
    if (dependencies != nullptr) {
      for (uint32_t i = 0; i < dependencyCount; ++i) FreeWideString(dependencies[i]);
      std::free(dependencies);
    }
    std::free(metaData);
  }

  WChar* identity = nullptr;
  GUID handlerId = GUID_NULL;
  WChar* name = nullptr;
  WChar* owner = nullptr;
  WChar* signature = nullptr;
  WChar* version = nullptr;
  WChar* destinationPath = nullptr;
  WChar** dependencies = nullptr;
  uint32_t dependencyCount = 0;
  uint8_t* metaData = nullptr;
  uint32_t metaDataSize = 0;
};

// Gives the reference taken on a node's assembly back, however the write ends.
class AssemblyRef {
 public:
  AssemblyRef() = default;
  AssemblyRef(const AssemblyRef&) = delete;
  AssemblyRef& operator=(const AssemblyRef&) = delete;
  ~AssemblyRef() {
    if (m_assembly != nullptr) m_assembly->Release();
  }
  void** out() { return reinterpret_cast<void**>(&m_assembly); }
  IuxAssembly* get() const { return m_assembly; }

 private:
  IuxAssembly* m_assembly = nullptr;
};

bool IsEmpty(const WChar* text) { return text == nullptr || *text == 0; }

void WriteTextAttribute(qo::vok::XMLWriter& writer, const char* name, const WChar* value) {
  if (!IsEmpty(value)) writer.WriteAttribute(name, WString(value));
}

}  // namespace

AssemblyXmlWriter::AssemblyXmlWriter(qo::vok::IOutputBuffer& out, uint32_t formatVersion)
    : m_writtenIdentities(), m_writer(out), m_formatVersion(formatVersion) {}

HRESULT AssemblyXmlWriter::WriteAssemblyContent(IuxAssembly* assembly) {
  if (assembly == nullptr) return E_POINTER;
  AssemblyFields f;
  HRESULT hr = assembly->GetIdentity(&f.identity);
  if (FAILED(hr)) return hr;
  if (IsEmpty(f.identity)) return VEXO_E_BAD_IDENTITY;
  const IdentitySet::iterator at = m_writtenIdentities.lower_bound(f.identity);
  if (at != m_writtenIdentities.end() && at->compareNoCase(f.identity) == 0) {
    return VEXO_E_BAD_IDENTITY;
  }

  if (FAILED(hr = assembly->GetHandlerId(&f.handlerId))) return hr;
  if (FAILED(hr = assembly->GetName(&f.name))) return hr;
  if (FAILED(hr = assembly->GetOwner(&f.owner))) return hr;
  if (FAILED(hr = assembly->GetSignature(&f.signature))) return hr;
  if (FAILED(hr = assembly->GetVersion(&f.version))) return hr;
  if (FAILED(hr = assembly->GetDestinationPath(&f.destinationPath))) return hr;
  if (FAILED(hr = assembly->GetDependencies(&f.dependencies, &f.dependencyCount))) return hr;
  // A list that was not handed out has nothing to write or free.
  if (f.dependencies == nullptr) f.dependencyCount = 0;
  if (FAILED(hr = assembly->GetCustomMetaData(&f.metaData, &f.metaDataSize))) return hr;
  if (f.metaData == nullptr) f.metaDataSize = 0;

  m_writtenIdentities.emplace_hint(at, f.identity);

  m_writer.WriteStartElement(kTagnameAssembly);
  m_writer.WriteAttribute(kAttrnameIdentity, WString(f.identity));
  m_writer.WriteAttribute(kAttrnameHandlerId, qo::vok::Guid(f.handlerId).toString());
  WriteTextAttribute(m_writer, kAttrnameName, f.name);
  WriteTextAttribute(m_writer, kAttrnameOwner, f.owner);
  WriteTextAttribute(m_writer, kAttrnameSignature, f.signature);
  WriteTextAttribute(m_writer, kAttrnameVersion, f.version);
  WriteTextAttribute(m_writer, kAttrnameDestinationPath, f.destinationPath);
  if (f.metaDataSize != 0) {
    NString text;
    qo::vok::EncodeBinaryText(text, f.metaData, qo::vok::NumericCast<int32_t>(f.metaDataSize));
    m_writer.WriteAttribute(kAttrnameCustomMetaData, text.c_str());
  }
  for (uint32_t i = 0; i < f.dependencyCount; ++i) {
    m_writer.WriteStartElement(kTagnameDependency);
    m_writer.WriteAttribute(kAttrnameIdentity, WString(f.dependencies[i]));
    m_writer.WriteEndElement();
  }
  return S_OK;
}

void AssemblyXmlWriter::EndElement() { m_writer.WriteEndElement(); }

HRESULT AssemblyXmlWriter::WriteAssembly(IuxAssembly* assembly) {
  const HRESULT hr = WriteAssemblyContent(assembly);
  if (hr == S_OK) EndElement();
  return hr;
}

HRESULT AssemblyXmlWriter::WriteNode(AssemblyNode* node) {
  if (node == nullptr) return E_POINTER;
  AssemblyRef assembly;
  const HRESULT hr = node->GetAssembly(assembly.out());
  if (FAILED(hr)) return hr;
  if (assembly.get() == nullptr) return E_FAIL;
  return WriteAssembly(assembly.get());
}

void AssemblyXmlWriter::writeVersionAttribute() {
  // The integer writer takes 32-bit values as unsigned, so every version
  // comes out as its own decimal number.
  m_writer.WriteAttribute(kAttrnameVersion, static_cast<int32_t>(m_formatVersion), 10);
}

template <class Write>
HRESULT AssemblyXmlWriter::writeMasterRegistry(const WString& name, Write writeEntries) {
  m_writer.WriteStartElement(kTagnameMasterRegistry);
  m_writer.WriteAttribute(kAttrnameName, name);
  writeVersionAttribute();
  const HRESULT hr = writeEntries();
  EndElement();
  return hr;
}

HRESULT AssemblyXmlWriter::WriteMasterRegistryFromNodes(const WString& name,
                                                        const AssemblyNodeMap& nodes) {
  return writeMasterRegistry(name, [&] {
    HRESULT hr = S_OK;
    for (const AssemblyNodeMap::value_type& entry : nodes) {
      if ((hr = WriteNode(entry.second)) != S_OK) break;
    }
    return hr;
  });
}

HRESULT AssemblyXmlWriter::WriteMasterRegistryFromAssemblies(
    const WString& name, const qo::vok::Vector<IuxAssembly*>& assemblies) {
  return writeMasterRegistry(name, [&] {
    HRESULT hr = S_OK;
    for (IuxAssembly* assembly : assemblies) {
      if ((hr = WriteAssembly(assembly)) != S_OK) break;
    }
    return hr;
  });
}

HRESULT AssemblyXmlWriter::WritePackage(IuxAssembly* assembly) {
  if (m_formatVersion < 2) return WriteAssembly(assembly);
  m_writer.WriteStartElement(kTagnameAssemblies);
  writeVersionAttribute();
  const HRESULT hr = WriteAssembly(assembly);
  EndElement();
  return hr;
}

HRESULT WriteGraphToXML(const WString& name, AssemblyNodeMap nodes, uint32_t formatVersion,
                        qo::vok::IOutputBuffer& out) {
  AssemblyXmlWriter writer(out, formatVersion);
  return writer.WriteMasterRegistryFromNodes(name, nodes);
}

HRESULT WritePackagesToXML(const WString& name, const qo::vok::Vector<IuxAssembly*>& assemblies,
                           uint32_t formatVersion, qo::vok::IOutputBuffer& out) {
  AssemblyXmlWriter writer(out, formatVersion);
  return writer.WriteMasterRegistryFromAssemblies(name, assemblies);
}

HRESULT WritePackageToXML(IuxAssembly* assembly, uint32_t formatVersion,
                          qo::vok::IOutputBuffer& out) {
  AssemblyXmlWriter writer(out, formatVersion);
  return writer.WritePackage(assembly);
}

}  // namespace deploy
}  // namespace qo

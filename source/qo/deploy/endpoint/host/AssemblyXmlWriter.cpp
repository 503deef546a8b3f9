/*
 * Turns assemblies into XML text and hands it to a caller's output sink in blocks. The free
 * functions at the end build one writer for one document; its public calls run their work inside
 * flushedAfter, which empties the block buffer before control returns, while the lower-case
 * members do the work and call each other without flushing. For each assembly the getters run
 * first, then the identity is recorded, then the tags are written. The set of recorded identities
 * spans the writer's whole life, so a duplicate is refused across calls too.
 */
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"

#include <cstdlib>
#include <cstring>

#include "qo/vok/AllocWideString.h"
#include "qo/vok/CompareNoCase.h"
#include "qo/vok/Guid.h"
#include "qo/vok/NumericCast.h"
#include "qo/vok/SixBitEncoding.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/osdep/Allocation.h"

using qo::vok::NString;
using qo::vok::WChar;
using qo::vok::WString;

namespace qo {
namespace deploy {

// The header's extern declarations give these constants external linkage; without them a const at
// namespace scope would stay private to this source. The strings are the stored format, so
// changing one stops a reader from finding it in documents already written.
const char* const kTagnameMasterRegistry = "MasterRegistry";
const char* const kTagnameAssemblies = "Assemblies";
const char* const kTagnameAssembly = "Assembly";
const char* const kTagnameDependency = "Dependency";
const char* const kAttrnameName = "Name";
// Used twice with different meanings: an assembly's own version text, and the format number on
// MasterRegistry and Assemblies.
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
  // A copy would free the same blocks a second time.
  AssemblyFields(const AssemblyFields&) = delete;
  AssemblyFields& operator=(const AssemblyFields&) = delete;

  ~AssemblyFields() {
    FreeWideString(identity);
    FreeWideString(name);
    FreeWideString(owner);
    FreeWideString(signature);
    FreeWideString(version);
    FreeWideString(destinationPath);
    // A getter may set the count and then fail, which returns before the count is zeroed for a
    // null list, so the loop must not rely on the count alone.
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

bool IsEmpty(const WChar* text) { return text == nullptr || *text == 0; }

const WChar* EndOf(const WChar* text) { return text + qo::vok::detail::TextLength(text); }

// Null and empty text both leave the attribute out, so a reader cannot tell them apart.
void WriteTextAttribute(qo::vok::XMLWriter& writer, const char* name, const WChar* value) {
  if (!IsEmpty(value)) writer.WriteAttribute(name, value, EndOf(value));
}

}  // namespace

// Folding here must agree with compareNoCase in IdentityEqualNoCase: two identities that compare
// equal but hash differently would slip past the duplicate check.
std::size_t IdentityHashNoCase::operator()(const WString& identity) const noexcept {
  // FNV-1a over the folded units, so that identities equal ignoring case
  // meet in one bucket.
  uint32_t h = 2166136261u;
  for (const WChar* p = identity.begin(); p != identity.end(); ++p) {
    h = (h ^ qo::vok::FoldCase(*p)) * 16777619u;
  }
  return h;
}

ChunkedOutputBuffer::ChunkedOutputBuffer(qo::vok::IOutputBuffer& out)
    : m_out(&out),
      m_used(0),
      m_block(static_cast<uint8_t*>(qo::vok::osdep::MallocOrThrow(kCapacity))) {}

ChunkedOutputBuffer::~ChunkedOutputBuffer() { qo::vok::osdep::Free(m_block); }

// Bytes reach the sink in the order written. With 4000 of 4096 bytes used, a write of 96 fits and
// fills the block, which waits for the next flush; a write of 97 flushes the 4000 first and then
// starts the block afresh; a write of 5000 flushes and goes straight to the sink.
void ChunkedOutputBuffer::write(const qo::vok::BufferWrapper& bytes) {
  // m_used never exceeds kCapacity, so the subtraction cannot wrap.
  if (bytes.size <= kCapacity - m_used) {
    std::memcpy(m_block + m_used, bytes.data, bytes.size);
    m_used += bytes.size;
    return;
  }
  flush();
  if (bytes.size >= kCapacity) {
    m_out->write(bytes);
    return;
  }
  std::memcpy(m_block, bytes.data, bytes.size);
  m_used = bytes.size;
}

void ChunkedOutputBuffer::flush() {
  if (m_used == 0) return;
  // Emptied first, so that bytes a throwing sink was offered are never
  // offered again ahead of later ones.
  const uint32_t n = m_used;
  m_used = 0;
  m_out->write(qo::vok::BufferWrapper(m_block, n));
}

// The body must return a value, which is kept while the buffer is flushed. On a normal return a
// sink failure reaches the caller; while another exception unwinds, the guard flushes instead and
// swallows a second one, which would otherwise end the program by leaving a destructor.
template <class Body>
auto AssemblyXmlWriter::flushedAfter(Body body) -> decltype(body()) {
  // What was written before an exception reaches the caller's sink too.
  struct FlushOnUnwind {
    ChunkedOutputBuffer& chunks;
    bool done;
    ~FlushOnUnwind() {
      if (done) return;
      try {
        chunks.flush();
      } catch (...) {
        // The exception on its way out is the one that counts.
      }
    }
  } guard{m_chunks, false};
  auto result = body();
  // Set before the flush, so that a sink that throws there is not called again by the guard.
  guard.done = true;
  m_chunks.flush();
  return result;
}

// The XML writer emits into m_chunks while it is being constructed, so m_chunks must stay declared
// ahead of m_writer in the class.
AssemblyXmlWriter::AssemblyXmlWriter(qo::vok::IOutputBuffer& out, uint32_t formatVersion)
    : m_writtenIdentities(), m_chunks(out), m_writer(m_chunks), m_formatVersion(formatVersion) {
  m_chunks.flush();
}

HRESULT AssemblyXmlWriter::WriteAssemblyContent(IuxAssembly* assembly) {
  return flushedAfter([&] { return writeAssemblyContent(assembly); });
}

HRESULT AssemblyXmlWriter::writeAssemblyContent(IuxAssembly* assembly) {
  if (assembly == nullptr) return E_POINTER;
  AssemblyFields f;
  HRESULT hr = assembly->GetIdentity(&f.identity);
  if (FAILED(hr)) return hr;
  if (IsEmpty(f.identity)) return VEXO_E_BAD_IDENTITY;
  const WString identity(f.identity);
  // Only looked up here and recorded after the last getter, so an assembly whose getter fails can
  // be tried again in the same document.
  if (m_writtenIdentities.count(identity) != 0) return VEXO_E_BAD_IDENTITY;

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

  // Recorded before the first tag: if memory runs out here, nothing of the element has been
  // written.
  m_writtenIdentities.insert(identity);

  m_writer.WriteStartElement(kTagnameAssembly);
  m_writer.WriteAttribute(kAttrnameIdentity, identity);
  // Written even for GUID_NULL, unlike the text attributes, which are dropped when empty.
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
  // Dependencies keep the order handed out and are not checked against the written identities, so
  // one may name an assembly that comes later or not at all.
  for (uint32_t i = 0; i < f.dependencyCount; ++i) {
    m_writer.WriteStartElement(kTagnameDependency);
    const WChar* dependency = f.dependencies[i];
    m_writer.WriteAttribute(kAttrnameIdentity, dependency, EndOf(dependency));
    m_writer.WriteEndElement();
  }
  return S_OK;
}

void AssemblyXmlWriter::EndElement() {
  flushedAfter([&] {
    m_writer.WriteEndElement();
    // A dummy value, since flushedAfter cannot store a void result.
    return 0;
  });
}

HRESULT AssemblyXmlWriter::WriteAssembly(IuxAssembly* assembly) {
  return flushedAfter([&] { return writeAssembly(assembly); });
}

HRESULT AssemblyXmlWriter::writeAssembly(IuxAssembly* assembly) {
  const HRESULT hr = writeAssemblyContent(assembly);
  // S_OK is returned exactly when the start tag was written; after any other result an end tag
  // would close the enclosing element instead.
  if (hr == S_OK) m_writer.WriteEndElement();
  return hr;
}

HRESULT AssemblyXmlWriter::WriteNode(AssemblyNode* node) {
  return flushedAfter([&] { return writeNode(node); });
}

HRESULT AssemblyXmlWriter::writeNode(AssemblyNode* node) {
  if (node == nullptr) return E_POINTER;
  // Holds the node's reference during the write and releases it on every path.
  qo::vok::ComPtr<IuxAssembly> assembly;
  const HRESULT hr = node->GetAssembly(assembly.out());
  if (FAILED(hr)) return hr;
  if (assembly.get() == nullptr) return E_FAIL;
  return writeAssembly(assembly.get());
}

// For example, version 3000000000 is passed as -1294967296 and comes out as 3000000000 again.
void AssemblyXmlWriter::writeVersionAttribute() {
  // The integer writer takes 32-bit values as unsigned, so every version
  // comes out as its own decimal number.
  m_writer.WriteAttribute(kAttrnameVersion, static_cast<int32_t>(m_formatVersion), 10);
}

// writeEntries must close whatever it opens, because the end tag here closes the innermost
// element. An exception skips that end tag and leaves the root open in the sink.
template <class Write>
HRESULT AssemblyXmlWriter::writeMasterRegistry(const WString& name, Write writeEntries) {
  return flushedAfter([&] {
    m_writer.WriteStartElement(kTagnameMasterRegistry);
    m_writer.WriteAttribute(kAttrnameName, name);
    writeVersionAttribute();
    const HRESULT hr = writeEntries();
    m_writer.WriteEndElement();
    return hr;
  });
}

HRESULT AssemblyXmlWriter::WriteMasterRegistryFromNodes(const WString& name,
                                                        const AssemblyNodeMap& nodes) {
  // Sized up front to avoid rehashing as entries are added. It stands outside flushedAfter, and a
  // failure here comes before the root is opened.
  m_writtenIdentities.reserve(m_writtenIdentities.size() + nodes.size());
  return writeMasterRegistry(name, [&] {
    HRESULT hr = S_OK;
    for (const AssemblyNodeMap::value_type& entry : nodes) {
      // If the second of three nodes fails, the first stays written, the third is not tried, and
      // the second's code is returned.
      if ((hr = writeNode(entry.second.get())) != S_OK) break;
    }
    return hr;
  });
}

HRESULT AssemblyXmlWriter::WriteMasterRegistryFromAssemblies(
    const WString& name, const qo::vok::Vector<IuxAssembly*>& assemblies) {
  m_writtenIdentities.reserve(m_writtenIdentities.size() + assemblies.size());
  return writeMasterRegistry(name, [&] {
    HRESULT hr = S_OK;
    for (IuxAssembly* assembly : assemblies) {
      // The pointers are borrowed for the call. A null entry ends the list with E_POINTER, a
      // repeated one with VEXO_E_BAD_IDENTITY.
      if ((hr = writeAssembly(assembly)) != S_OK) break;
    }
    return hr;
  });
}

// Versions 0 and 1 give a bare Assembly that carries no format number. From 2 on, a refused
// assembly still leaves an empty Assemblies element behind.
HRESULT AssemblyXmlWriter::WritePackage(IuxAssembly* assembly) {
  return flushedAfter([&] {
    if (m_formatVersion < 2) return writeAssembly(assembly);
    m_writer.WriteStartElement(kTagnameAssemblies);
    writeVersionAttribute();
    const HRESULT hr = writeAssembly(assembly);
    m_writer.WriteEndElement();
    return hr;
  });
}

// A failing result still leaves the declaration and a closed but incomplete registry in out, so
// the caller must check the result before using the bytes, as SendGraph does.
HRESULT WriteGraphToXML(const WString& name, const AssemblyNodeMap& nodes, uint32_t formatVersion,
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

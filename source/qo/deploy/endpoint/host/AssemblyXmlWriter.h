// Assemblies as XML: the master registry of a target, the single assembly
// that travels with every deployment item, and the text of the XML exports.
// One format for the whole system; the master-registry reader reads it back.
#pragma once

#include <cstddef>
#include <unordered_set>

#include "qo/deploy/endpoint/host/AssemblyNode.h"
#include "qo/vok/OutputBuffer.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"
#include "qo/vok/XMLWriter.h"
#include "vexo/vexo_host_end.h"

namespace qo {
namespace deploy {

extern const char* const kTagnameMasterRegistry;
extern const char* const kTagnameAssemblies;
extern const char* const kTagnameAssembly;
extern const char* const kTagnameDependency;
extern const char* const kAttrnameName;
extern const char* const kAttrnameVersion;
extern const char* const kAttrnameIdentity;
extern const char* const kAttrnameHandlerId;
extern const char* const kAttrnameOwner;
extern const char* const kAttrnameSignature;
extern const char* const kAttrnameDestinationPath;
extern const char* const kAttrnameCustomMetaData;

// Identities already written into one document, ignoring case. Only asked
// whether an identity is there, never walked, so hashed: a registry written
// in any order costs one probe per assembly.
struct IdentityHashNoCase {
  std::size_t operator()(const qo::vok::WString& identity) const noexcept;
};
struct IdentityEqualNoCase {
  bool operator()(const qo::vok::WString& a, const qo::vok::WString& b) const noexcept {
    return a.compareNoCase(b) == 0;
  }
};
typedef std::unordered_set<qo::vok::WString, IdentityHashNoCase, IdentityEqualNoCase>
    WrittenIdentitySet;

// Gathers the XML writer's many small writes (one per character) into
// blocks, so that the caller's sink sees few large ones.
class ChunkedOutputBuffer : public qo::vok::IOutputBuffer {
 public:
  explicit ChunkedOutputBuffer(qo::vok::IOutputBuffer& out);
  ChunkedOutputBuffer(const ChunkedOutputBuffer&) = delete;
  ChunkedOutputBuffer& operator=(const ChunkedOutputBuffer&) = delete;
  // Bytes not yet flushed are dropped: the owner flushes.
  ~ChunkedOutputBuffer() override;

  void write(const qo::vok::BufferWrapper& bytes) override;
  // Hands what was gathered to the caller's sink.
  void flush();

 private:
  static constexpr uint32_t kCapacity = 4096;

  qo::vok::IOutputBuffer* m_out;
  uint32_t m_used;
  // On the heap: writers live on callers' task stacks.
  uint8_t* m_block;
};

// One document. Every public member has handed all it wrote to the
// caller's sink by the time it returns or throws, so what was written stays
// in the buffer whatever the outcome. Results are codes for what the
// assemblies answer; failures of the XML writer and its sink
// (InvalidOperation2, InvalidArgument2, std::bad_alloc, ...) are exceptions
// and pass through.
class AssemblyXmlWriter {
 public:
  // Writes the declaration into out at once; out must outlive the writer.
  AssemblyXmlWriter(qo::vok::IOutputBuffer& out, uint32_t formatVersion);

  AssemblyXmlWriter(const AssemblyXmlWriter&) = delete;
  AssemblyXmlWriter& operator=(const AssemblyXmlWriter&) = delete;

  // The Assembly start tag, its attributes and its Dependency children; the
  // element stays open. E_POINTER for a null assembly; VEXO_E_BAD_IDENTITY
  // for an empty identity or one already in this document (ignoring case);
  // a failing getter's result. Nothing is written on any of these.
  HRESULT WriteAssemblyContent(IuxAssembly* assembly);
  // Closes the innermost open element.
  void EndElement();
  // The whole Assembly element.
  HRESULT WriteAssembly(IuxAssembly* assembly);
  // The node's assembly; E_POINTER for a null node, E_FAIL without assembly.
  HRESULT WriteNode(AssemblyNode* node);

  // A MasterRegistry of the nodes in ascending identity order, or of the
  // assemblies in vector order. The first result that is not S_OK ends the
  // list; the root is closed either way and that result returned.
  HRESULT WriteMasterRegistryFromNodes(const qo::vok::WString& name, const AssemblyNodeMap& nodes);
  HRESULT WriteMasterRegistryFromAssemblies(const qo::vok::WString& name,
                                            const qo::vok::Vector<IuxAssembly*>& assemblies);

  // One assembly: bare below format version 2, else inside Assemblies.
  HRESULT WritePackage(IuxAssembly* assembly);

 private:
  void writeVersionAttribute();
  template <class Write>
  HRESULT writeMasterRegistry(const qo::vok::WString& name, Write writeEntries);
  HRESULT writeAssemblyContent(IuxAssembly* assembly);
  HRESULT writeAssembly(IuxAssembly* assembly);
  HRESULT writeNode(AssemblyNode* node);
  template <class Body>
  auto flushedAfter(Body body) -> decltype(body());

  WrittenIdentitySet m_writtenIdentities;
  ChunkedOutputBuffer m_chunks;
  qo::vok::XMLWriter m_writer;
  uint32_t m_formatVersion;
};

// Each makes a writer over out, makes one call and returns its result.
HRESULT WriteGraphToXML(const qo::vok::WString& name, const AssemblyNodeMap& nodes,
                        uint32_t formatVersion, qo::vok::IOutputBuffer& out);
HRESULT WritePackagesToXML(const qo::vok::WString& name,
                           const qo::vok::Vector<IuxAssembly*>& assemblies,
                           uint32_t formatVersion, qo::vok::IOutputBuffer& out);
HRESULT WritePackageToXML(IuxAssembly* assembly, uint32_t formatVersion,
                          qo::vok::IOutputBuffer& out);

}  // namespace deploy
}  // namespace qo

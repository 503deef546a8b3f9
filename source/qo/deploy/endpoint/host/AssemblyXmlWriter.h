// Assemblies as XML: the master registry of a target, the single assembly
// that travels with every deployment item, and the text of the XML exports.
// One format for the whole system; the master-registry reader reads it back.
#pragma once

#include "qo/deploy/endpoint/host/AssemblyNode.h"
#include "qo/deploy/endpoint/host/IdentityOrder.h"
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

// One document. Results are codes for what the assemblies answer; failures
// of the XML writer and its sink (InvalidOperation2, InvalidArgument2,
// std::bad_alloc, ...) are exceptions and pass through. What was written
// stays in the buffer whatever the outcome.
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

  IdentitySet m_writtenIdentities;
  qo::vok::XMLWriter m_writer;
  uint32_t m_formatVersion;
};

// Each makes a writer over out, makes one call and returns its result.
HRESULT WriteGraphToXML(const qo::vok::WString& name, AssemblyNodeMap nodes,
                        uint32_t formatVersion, qo::vok::IOutputBuffer& out);
HRESULT WritePackagesToXML(const qo::vok::WString& name,
                           const qo::vok::Vector<IuxAssembly*>& assemblies,
                           uint32_t formatVersion, qo::vok::IOutputBuffer& out);
HRESULT WritePackageToXML(IuxAssembly* assembly, uint32_t formatVersion,
                          qo::vok::IOutputBuffer& out);

}  // namespace deploy
}  // namespace qo

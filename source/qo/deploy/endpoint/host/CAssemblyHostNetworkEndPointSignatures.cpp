// The network endpoint's updated signatures: the list the target keeps of
// assemblies whose signature it changed, read at the lock and trimmed at
// the commit.
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/vok/Exception.h"
#include "qo/vok/MallocBlock.h"
#include "qo/vok/SafeInteger.h"
#include "qo/vok/Serialize.h"
#include "qo/vok/Vector.h"
#include "qo/vok/osdep/Allocation.h"

using qo::vok::MallocBlock;
using qo::vok::u32;
using qo::vok::u8;
using qo::vok::WString;
namespace deploy = qo::deploy;

namespace {

// The trace hook; nobody listens.
void TraceText(int, const char*, const char*) {}

}  // namespace

// Adds to signatures what the target reports: a count, then that many pairs of identity and
// signature. An identity that comes twice keeps the later signature. Pairs read before a malformed
// one stay in the map although the call then fails.
HRESULT CAssemblyHostNetworkEndPoint::RetrieveUpdatedSignatures(SignatureMap& signatures) {
  MallocBlock reply;
  int32_t status = 0;
  HRESULT hr = SendCommandPackage(deploy::TargetCommand::kRetrieveUpdatedSignatures, nullptr, 0,
                                  reply.dataOut(), reply.sizeOut(), &status);
  if (hr < 0) return hr;
  // S_FALSE carries the target's own result in status, which becomes the result here, except that
  // a target without this command counts as success with the map left untouched.
  if (hr == S_FALSE) {
    // A target that keeps no updated signatures has none to report.
    return status == VEXO_E_NOT_SUPPORTED ? S_OK : status;
  }
  try {
    // Success without any data is malformed too, since even an empty list has a count. Throwing
    // sends it through the same handler as a truncated reply.
    if (reply.data() == nullptr) qo::vok::detail::ThrowDeserializationError();
    const u8* cursor = reply.data();
    const u8* end = reply.data() + reply.size();
    u32 count = 0;
    qo::vok::Deserialize(count, cursor, end);
    for (u32 i = 0; i < count; ++i) {
      WString identity;
      WString signature;
      qo::vok::Deserialize(identity, cursor, end);
      qo::vok::Deserialize(signature, cursor, end);
      signatures[identity] = signature;
    }
  } catch (const qo::vok::exception::Exception& e) {
    TraceText(5, "Exception in RetrieveUpdatedSignatures: %s", e.what());
    return VEXO_E_BAD_SIGNATURES;
  }
  return S_OK;
}

// Asks the target to drop the updated signatures of those items in the open transaction that have
// one. Outside an open deploy or undeploy there is no list to go by, and the call succeeds without
// sending.
HRESULT CAssemblyHostNetworkEndPoint::RemoveUpdatedSignatures() {
  const NodeVector* list = nullptr;
  if (m_state == deploy::EndPointState::kDeployOpen) list = &m_deployList;
  if (m_state == deploy::EndPointState::kUndeployOpen) list = &m_undeployList;
  if (list == nullptr) return S_OK;

  // The transaction's list holds them.
  qo::vok::Vector<AssemblyNode*> chosen;
  for (const NodePtr& node : *list) {
    if (m_updatedSignatures.find(node->IdentityRef()) != m_updatedSignatures.end()) {
      chosen.push_back(node.get());
    }
  }
  if (chosen.size() == 0) return S_OK;

  // Four bytes for the count, then each identity's serialized size: two identities of 10 and 14
  // bytes need 4 + 10 + 14 = 28. This loop and the writing loop below must cover the same nodes,
  // or the block no longer fits.
  qo::vok::SafeInteger size(4);
  for (AssemblyNode* node : chosen) size += qo::vok::SerializationSize(node->IdentityRef());
  const MallocBlock block(qo::vok::osdep::Malloc(size.value()), size.value());
  u8* buffer = block.data();
  if (buffer == nullptr) return E_OUTOFMEMORY;
  u8* cursor = buffer;
  const u8* end = buffer + size.value();
  qo::vok::Serialize(chosen.size(), cursor, end);
  for (AssemblyNode* node : chosen) qo::vok::Serialize(node->IdentityRef(), cursor, end);

  int32_t status = 0;
  HRESULT hr = SendCommandPackage(deploy::TargetCommand::kRemoveUpdatedSignatures, buffer,
                                  size.value(), nullptr, nullptr, &status);
  if (hr == S_FALSE) hr = status;
  // On any other result the nodes and the dropped list stay as they are, so the same signatures
  // are chosen again next time.
  if (hr == S_OK) {
    // Forgotten here once the transaction commits: the target drops them
    // only then.
    for (AssemblyNode* node : chosen) {
      node->ClearUpdatedSignature();
      m_signaturesDropped.push_back(node->IdentityRef());
    }
  }
  return hr;
}

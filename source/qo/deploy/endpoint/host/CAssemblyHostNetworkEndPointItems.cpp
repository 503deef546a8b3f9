// The network endpoint's item sends and the master-registry send.
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/vok/SmartPtr.h"

using qo::vok::ComPtr;
using qo::vok::u32;
namespace deploy = qo::deploy;

// Common path of the four node sends below, which differ only in kind. A null node gives E_POINTER
// and a missing sender E_FAIL, both before anything goes out; otherwise the sender's result passes
// through unchanged, so a caller must test for S_FALSE as well as for negative results.
HRESULT CAssemblyHostNetworkEndPoint::SendNode(AssemblyNode* node, u32 kind, uint8_t** reply,
                                               uint32_t* replyLength, int32_t* status) {
  if (node == nullptr) return E_POINTER;
  if (m_sender == nullptr) return E_FAIL;
  ComPtr<IuxAssembly> package;
  // The package reference is held here until the blocking send has returned.
  const HRESULT hr = node->GetAssembly(package.out());
  if (hr < 0) return hr;
  return m_sender->BlockingSend(package.get(), kind, m_transactionId, reply, replyLength, status);
}

HRESULT CAssemblyHostNetworkEndPoint::InstallNode(AssemblyNode* node, uint8_t** reply,
                                                  uint32_t* replyLength, int32_t* status) {
  return SendNode(node, deploy::kRequestInstall, reply, replyLength, status);
}

HRESULT CAssemblyHostNetworkEndPoint::UpdateNode(AssemblyNode* node, uint8_t** reply,
                                                 uint32_t* replyLength, int32_t* status) {
  return SendNode(node, deploy::kRequestUpdate, reply, replyLength, status);
}

HRESULT CAssemblyHostNetworkEndPoint::UninstallNode(AssemblyNode* node, uint8_t** reply,
                                                    uint32_t* replyLength, int32_t* status) {
  return SendNode(node, deploy::kRequestUninstall, reply, replyLength, status);
}

HRESULT CAssemblyHostNetworkEndPoint::QueryNode(AssemblyNode* node, uint8_t** data,
                                                uint32_t* length, int32_t* status) {
  return SendNode(node, deploy::kRequestQuery, data, length, status);
}

// For callers that hold a package rather than a graph node, such as FetchAssembly; the request
// kind is the same as in QueryNode.
HRESULT CAssemblyHostNetworkEndPoint::SendQuery(IuxAssembly* assembly, uint8_t** data,
                                                uint32_t* length, int32_t* status) {
  if (m_sender == nullptr) return E_FAIL;
  return m_sender->BlockingSend(assembly, deploy::kRequestQuery, m_transactionId, data, length,
                                status);
}

HRESULT CAssemblyHostNetworkEndPoint::SendMasterRegistry(IuxAssembly* registry, int32_t* status) {
  if (m_sender == nullptr) return E_FAIL;
  const u32 kind = m_registryRequestKind;
  const HRESULT hr =
      m_sender->BlockingSend(registry, kind, m_transactionId, nullptr, nullptr, status);
  // Only an accepted install counts. S_FALSE is not negative but means the target did not take the
  // registry, so the test is for S_OK exactly; an update leaves the flag as it was.
  if (hr == S_OK && kind == deploy::kRequestInstall) m_registryInstalled = true;
  return hr;
}

// The network endpoint: item sends, the master-registry send, deployed
// assemblies and their upload, the undeploy transaction, and the exchange of
// updated signatures with the target.
#include <cstdlib>
#include <cstring>
#include <new>

#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/deploy/endpoint/host/HandlerIds.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"
#include "qo/deploy/endpoint/host/GraphVisitors.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/Exception.h"
#include "qo/vok/MallocBlock.h"
#include "qo/vok/SafeInteger.h"
#include "qo/vok/ScopeGuard.h"
#include "qo/vok/Serialize.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/Vector.h"
#include "qo/vok/osdep/Allocation.h"

using qo::deploy::GuardedCall;
using qo::deploy::HeldIdentityList;
using qo::deploy::HeldWideString;
using qo::vok::ComPtr;
using qo::vok::MallocBlock;
using qo::vok::u32;
using qo::vok::u8;
using qo::vok::WChar;
using qo::vok::WString;
namespace deploy = qo::deploy;

namespace {

// The trace hook; nobody listens.
void TraceText(int, const char*, const char*) {}

const WChar* OrEmpty(const WChar* p) { return p != nullptr ? p : u""; }

// The nodes of a working map, one reference each.
struct HeldNodeMap {
  HeldNodeMap() = default;
  HeldNodeMap(const HeldNodeMap&) = delete;
  HeldNodeMap& operator=(const HeldNodeMap&) = delete;
  ~HeldNodeMap() {
    for (auto& entry : map) entry.second->Release();
  }
  AssemblyNodeMap map;
};

// A caller-owned array of caller-owned strings, freed unless handed out.
struct HeldStringArray {
  explicit HeldStringArray(u32 n) : count(n) {
    array = static_cast<WChar**>(qo::vok::osdep::Malloc(sizeof(WChar*) * static_cast<size_t>(n)));
    if (array != nullptr) {
      for (u32 i = 0; i < n; ++i) array[i] = nullptr;
    }
  }
  HeldStringArray(const HeldStringArray&) = delete;
  HeldStringArray& operator=(const HeldStringArray&) = delete;
  ~HeldStringArray() {
    if (array == nullptr) return;
    for (u32 i = 0; i < count; ++i) FreeWideString(array[i]);
    qo::vok::osdep::Free(array);
  }
  // Fills slot i; false when the copy cannot be made.
  bool set(u32 i, const WString& text) {
    array[i] = AllocWideStringLen(text.c_str(), text.length());
    return array[i] != nullptr;
  }
  WChar** release() {
    WChar** out = array;
    array = nullptr;
    return out;
  }
  WChar** array;
  u32 count;
};

}  // namespace

// ---------------------------------------------------------------------------
// Item sends

HRESULT CAssemblyHostNetworkEndPoint::SendNode(AssemblyNode* node, u32 kind, uint8_t** reply,
                                               uint32_t* replyLength, int32_t* status) {
  if (node == nullptr) return E_POINTER;
  if (m_sender == nullptr) return E_FAIL;
  ComPtr<IuxAssembly> package;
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
  if (hr == S_OK && kind == deploy::kRequestInstall) m_registryInstalled = true;
  return hr;
}

// ---------------------------------------------------------------------------
// Deployed assemblies

HRESULT CAssemblyHostNetworkEndPoint::CopyAssemblyProperties(IuxAssembly* source,
                                                             IuxAssembly* target,
                                                             bool withResource) {
  if (source == nullptr || target == nullptr) return E_POINTER;
  HeldWideString identity, owner, name, signature, version, path;
  HeldIdentityList dependencies;
  MallocBlock metadata, resource;
  GUID handler = GUID_NULL;
  HRESULT hr;
  if ((hr = source->GetIdentity(identity.out())) < 0) return hr;
  if ((hr = source->GetOwner(owner.out())) < 0) return hr;
  if ((hr = source->GetName(name.out())) < 0) return hr;
  if ((hr = source->GetSignature(signature.out())) < 0) return hr;
  if ((hr = source->GetVersion(version.out())) < 0) return hr;
  if ((hr = source->GetDestinationPath(path.out())) < 0) return hr;
  if ((hr = dependencies.fetch(source)) < 0) return hr;
  if ((hr = source->GetHandlerId(&handler)) < 0) return hr;
  if ((hr = source->GetCustomMetaData(metadata.dataOut(), metadata.sizeOut())) < 0) return hr;
  if (withResource && (hr = source->GetResource(resource.dataOut(), resource.sizeOut())) < 0) {
    return hr;
  }

  if ((hr = target->SetIdentity(OrEmpty(identity.get()))) < 0) return hr;
  if ((hr = target->SetOwner(OrEmpty(owner.get()))) < 0) return hr;
  if ((hr = target->SetName(OrEmpty(name.get()))) < 0) return hr;
  if ((hr = target->SetSignature(OrEmpty(signature.get()))) < 0) return hr;
  if ((hr = target->SetVersion(OrEmpty(version.get()))) < 0) return hr;
  if ((hr = target->SetDestinationPath(OrEmpty(path.get()))) < 0) return hr;
  if ((hr = target->DeleteDependencies()) < 0) return hr;
  for (u32 i = 0; i < dependencies.size(); ++i) {
    if ((hr = target->AddDependency(dependencies[i])) < 0) return hr;
  }
  if ((hr = target->SetHandlerId(handler)) < 0) return hr;
  if ((hr = target->SetCustomMetaData(metadata.data(), metadata.size())) < 0) return hr;
  if (withResource && (hr = target->SetResource(resource.data(), resource.size())) < 0) return hr;
  return S_OK;
}

HRESULT CAssemblyHostNetworkEndPoint::GetDeployedAssembly(const WChar* identity,
                                                          IuxAssembly** package) noexcept {
  return GuardedCall([&] { return DoGetDeployedAssembly(identity, package); });
}

HRESULT CAssemblyHostNetworkEndPoint::DoGetDeployedAssembly(const WChar* identity,
                                                            IuxAssembly** package) {
  if (identity == nullptr || package == nullptr) return E_POINTER;
  HRESULT hr = CheckTransactionId(m_transactionId);
  if (hr < 0) return hr;
  auto found = m_deployed.find(identity);
  if (found == m_deployed.end()) {
    *package = nullptr;
    return S_FALSE;
  }
  ComPtr<IuxAssembly> deployed;
  if ((hr = found->second->GetAssembly(deployed.out())) < 0) return hr;
  ComPtr<IuxAssembly> copy;
  if ((hr = CreateAssemblyPackage(copy.out())) < 0) return hr;
  if ((hr = CopyAssemblyProperties(deployed.get(), copy.get(), false)) < 0) return hr;
  *package = copy.detach();
  return S_OK;
}

HRESULT CAssemblyHostNetworkEndPoint::GetAllDeployedAssemblies(IuxAssembly*** packages,
                                                               uint32_t* count) noexcept {
  return GuardedCall([&] { return DoGetAllDeployedAssemblies(packages, count); });
}

HRESULT CAssemblyHostNetworkEndPoint::DoGetAllDeployedAssemblies(IuxAssembly*** packages,
                                                                 uint32_t* count) {
  if (packages == nullptr || count == nullptr) return E_POINTER;
  HRESULT hr = CheckTransactionId(m_transactionId);
  if (hr < 0) return hr;

  qo::vok::Vector<ComPtr<IuxAssembly>> work;
  for (auto& entry : m_deployed) {
    ComPtr<IuxAssembly> deployed;
    if ((hr = entry.second->GetAssembly(deployed.out())) < 0) return hr;
    ComPtr<IuxAssembly> copy;
    if ((hr = CreateAssemblyPackage(copy.out())) < 0) return hr;
    work.push_back(copy);
    if ((hr = CopyAssemblyProperties(deployed.get(), copy.get(), false)) < 0) return hr;
  }
  const u32 n = work.size();
  if (n == 0) {
    // Nothing deployed: no array, rather than one of zero pointers whose
    // allocation may read as a failure.
    *packages = nullptr;
    *count = 0;
    return S_OK;
  }
  IuxAssembly** array =
      static_cast<IuxAssembly**>(qo::vok::osdep::Malloc(sizeof(IuxAssembly*) * static_cast<size_t>(n)));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (u32 i = 0; i < n; ++i) array[i] = work[i].detach();
  *packages = array;
  *count = n;
  return S_OK;
}

HRESULT CAssemblyHostNetworkEndPoint::GetTargetIp(WChar** address) noexcept {
  if (address == nullptr) return E_POINTER;
  *address = AllocWideStringLen(m_targetAddress.c_str(), m_targetAddress.length());
  if (*address == nullptr && !m_targetAddress.empty()) return E_OUTOFMEMORY;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Upload

HRESULT CAssemblyHostNetworkEndPoint::FetchAssembly(IuxAssembly* deployed, IuxAssembly** out,
                                                    int32_t* status) {
  if (*out != nullptr) {
    (*out)->Release();
    *out = nullptr;
  }
  HRESULT hr = CreateAssemblyPackage(out);
  if (hr < 0) return hr;
  if ((hr = CopyAssemblyProperties(deployed, *out, false)) < 0) return hr;

  GUID handler = GUID_NULL;
  deployed->GetHandlerId(&handler);
  if (deploy::IsNullGuid(handler)) return S_OK;

  MallocBlock reply;
  hr = SendQuery(deployed, reply.dataOut(), reply.sizeOut(), status);
  if (hr == S_OK) hr = (*out)->SetResource(reply.data(), reply.size());
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::Upload(const WChar* identity, IuxAssembly** package,
                                             int32_t* status) noexcept {
  if (identity == nullptr || package == nullptr) return E_POINTER;
  // Null before anything else, so that a failure never leaves an old value
  // for the caller to release.
  *package = nullptr;
  const HRESULT hr = GuardedCall([&] { return DoUpload(identity, package, status); });
  // S_FALSE (the target did not give the resource) hands the package out
  // without it.
  if (hr < 0 && *package != nullptr) {
    (*package)->Release();
    *package = nullptr;
  }
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::DoUpload(const WChar* identity, IuxAssembly** package,
                                               int32_t* status) {
  if (m_state != deploy::kEndPointLocked && m_state != deploy::kEndPointUploadOpen) {
    return VEXO_E_WRONG_STATE;
  }
  auto found = m_deployed.find(identity);
  if (found == m_deployed.end()) return VEXO_E_CANNOT_UPLOAD;
  ComPtr<IuxAssembly> deployed;
  const HRESULT hr = found->second->GetAssembly(deployed.out());
  if (hr < 0) return hr;
  return FetchAssembly(deployed.get(), package, status);
}

HRESULT CAssemblyHostNetworkEndPoint::UploadAll(IuxAssembly*** packages, uint32_t* count,
                                                int32_t* status) noexcept {
  if (packages == nullptr || count == nullptr) return E_POINTER;
  if (m_state != deploy::kEndPointLocked && m_state != deploy::kEndPointUploadOpen) {
    return VEXO_E_WRONG_STATE;
  }
  return GuardedCall([&] { return UploadAllInto(packages, count, status); });
}

HRESULT CAssemblyHostNetworkEndPoint::UploadAllInto(IuxAssembly*** out, uint32_t* count,
                                                    int32_t* status) {
  // Whatever happens below, the caller never sees an array it did not get.
  *out = nullptr;
  *count = 0;
  if (m_deployed.empty()) return S_OK;

  qo::vok::Vector<ComPtr<IuxAssembly>> work;
  work.resize(static_cast<u32>(m_deployed.size()));
  u32 k = 0;
  HRESULT firstError = S_OK;
  for (auto& entry : m_deployed) {
    ComPtr<IuxAssembly> deployed;
    int32_t fetchStatus = 0;
    HRESULT hr = entry.second->GetAssembly(deployed.out());
    if (hr >= 0) hr = FetchAssembly(deployed.get(), work[k].out(), &fetchStatus);
    if (hr == S_OK) {
      ++k;
      continue;
    }
    if (firstError == S_OK) {
      firstError = hr;
      if (status != nullptr) *status = fetchStatus;
    }
  }
  if (k == 0) return firstError;

  IuxAssembly** array =
      static_cast<IuxAssembly**>(qo::vok::osdep::Malloc(sizeof(IuxAssembly*) * static_cast<size_t>(k)));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (u32 i = 0; i < k; ++i) array[i] = work[i].detach();
  *out = array;
  *count = k;
  return firstError;
}

// ---------------------------------------------------------------------------
// Undeploy

HRESULT CAssemblyHostNetworkEndPoint::AddItemToUndeploy(const WChar* identity,
                                                        const WChar* parentIdentity) noexcept {
  return GuardedCall([&] { return DoAddItemToUndeploy(identity, parentIdentity); });
}

HRESULT CAssemblyHostNetworkEndPoint::DoAddItemToUndeploy(const WChar* identity,
                                                          const WChar* parentIdentity) {
  if (identity == nullptr) return E_POINTER;
  if (m_state != deploy::kEndPointLocked) return VEXO_E_WRONG_STATE;
  m_undeployIdentities.push_back(WString(identity));
  // The two lists go in step.
  auto unpaired = qo::vok::OnScopeExit(
      [&] { m_undeployIdentities.resize(m_undeployIdentities.size() - 1); });
  m_undeployParents.push_back(WString(OrEmpty(parentIdentity)));
  unpaired.dismiss();
  return S_OK;
}

HRESULT CAssemblyHostNetworkEndPoint::GetItemsAddedForUndeploy(WChar*** identities,
                                                               WChar*** parentIdentities,
                                                               uint32_t* count) noexcept {
  return GuardedCall([&] { return DoGetItemsAddedForUndeploy(identities, parentIdentities, count); });
}

HRESULT CAssemblyHostNetworkEndPoint::DoGetItemsAddedForUndeploy(WChar*** identities,
                                                                 WChar*** parentIdentities,
                                                                 uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  if (m_state != deploy::kEndPointLocked) return VEXO_E_WRONG_STATE;
  const u32 n = m_undeployIdentities.size();
  if (identities == nullptr || parentIdentities == nullptr || n == 0) {
    *count = n;
    return S_OK;
  }
  *identities = nullptr;
  *parentIdentities = nullptr;
  HeldStringArray ids(n);
  HeldStringArray parents(n);
  if (ids.array == nullptr || parents.array == nullptr) return E_OUTOFMEMORY;
  for (u32 i = 0; i < n; ++i) {
    if (!ids.set(i, m_undeployIdentities[i])) return E_OUTOFMEMORY;
    const WString& parent = i < m_undeployParents.size() ? m_undeployParents[i] : WString();
    if (!parents.set(i, parent)) return E_OUTOFMEMORY;
  }
  *identities = ids.release();
  *parentIdentities = parents.release();
  *count = n;
  return S_OK;
}

HRESULT CAssemblyHostNetworkEndPoint::BeginUndeployTransaction(uint32_t* itemCount,
                                                               int32_t* status) noexcept {
  return GuardedCall([&] { return DoBeginUndeployTransaction(itemCount, status); });
}

HRESULT CAssemblyHostNetworkEndPoint::DoBeginUndeployTransaction(uint32_t* itemCount,
                                                                 int32_t* status) {
  if (m_state != deploy::kEndPointLocked) return VEXO_E_WRONG_STATE;
  if (m_undeployIdentities.size() == 0) {
    if (itemCount != nullptr) *itemCount = 0;
    return S_OK;
  }

  HRESULT hr = S_OK;
  try {
    NodeVector working;
    {
      TopDownGraphToListVisitor visitor;
      m_root->AcceptTopDown(&visitor);
      TakeListed(visitor, working);
    }
    HeldNodeMap removed;
    const u32 pairs = m_undeployIdentities.size() < m_undeployParents.size()
                          ? m_undeployIdentities.size()
                          : m_undeployParents.size();
    for (u32 i = 0; i < pairs; ++i) {
      const WString& dependent = m_undeployParents[i];
      AssemblyNode* parent = nullptr;
      if (dependent.empty() || dependent.compare(m_name) == 0) {
        parent = m_root;
      } else {
        auto found = m_deployed.find(dependent);
        if (found == m_deployed.end()) {
          hr = E_FAIL;
          break;
        }
        parent = found->second;
      }
      AssemblyNode* child = nullptr;
      if (parent->FindChild(m_undeployIdentities[i], &child) != S_OK || child == nullptr) continue;
      const auto heldChild = NodePtr::adopt(child);
      if (removed.map.find(child->IdentityRef()) != removed.map.end()) continue;
      DetachSubtree(child, parent, removed.map);
    }
    if (hr >= 0) {
      m_undeployList.clear();
      for (const NodePtr& node : working) {
        if (node == m_root) continue;
        auto it = removed.map.find(node->IdentityRef());
        if (it == removed.map.end() || it->second != node.get()) continue;
        m_undeployList.push_back(node);
      }
    }
  } catch (...) {
    hr = deploy::ResultOfCurrentException();
  }

  if (hr >= 0) {
    try {
      hr = SendTransactionCommand(static_cast<int32_t>(deploy::kCommandBeginTransaction), status);
    } catch (...) {
      hr = deploy::ResultOfCurrentException();
    }
    if (hr == S_OK) {
      if (itemCount != nullptr) *itemCount = m_undeployList.size();
      m_undeployPos = 0;
      m_state = deploy::kEndPointUndeployOpen;
      return S_OK;
    }
  }
  // A begin the target refused (S_FALSE) is no more a transaction than a
  // failed one: the links cut above come back.
  const HRESULT restored = RestoreUndeploy();
  return restored < 0 ? restored : hr;
}

HRESULT CAssemblyHostNetworkEndPoint::UndeployNextItem(_currentItemStatus* itemStatus,
                                                       WChar** itemName,
                                                       int32_t* status) noexcept {
  return GuardedCall([&] { return DoUndeployNextItem(itemStatus, itemName, status); });
}

HRESULT CAssemblyHostNetworkEndPoint::DoUndeployNextItem(_currentItemStatus* itemStatus,
                                                         WChar** itemName, int32_t* status) {
  if (m_state != deploy::kEndPointUndeployOpen) return VEXO_E_WRONG_STATE;
  if (m_undeployPos >= m_undeployList.size()) return VEXO_E_NO_MORE_UNDEPLOY_ITEMS;

  // Held here: a restore below drops the list.
  const NodePtr node = m_undeployList[m_undeployPos];

  WString displayName;
  HRESULT hr = S_OK;
  try {
    ComPtr<IuxAssembly> package;
    hr = node->GetAssembly(package.out());
    if (hr >= 0) {
      displayName = DisplayName(node.get(), package.get());
      GUID handler = GUID_NULL;
      package->GetHandlerId(&handler);
      hr = deploy::IsNullGuid(handler) ? S_OK
                                       : UninstallNode(node.get(), nullptr, nullptr, status);
    } else {
      displayName = node->IdentityRef();
    }
  } catch (...) {
    hr = deploy::ResultOfCurrentException();
  }

  if (hr == S_OK) {
    ++m_undeployPos;
  } else {
    const HRESULT restored = RestoreUndeploy();
    if (restored < 0) {
      hr = restored;
    } else {
      m_state = hr == E_ABORT ? deploy::kEndPointUndeployAborted : deploy::kEndPointUndeployFailed;
    }
  }
  if (itemStatus != nullptr) *itemStatus = VEXO_ITEM_STATUS_UNINSTALLED;
  if (itemName != nullptr) *itemName = AllocWideStringLen(displayName.c_str(), displayName.length());
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::UndeployAll(_currentItemStatus** itemStatuses,
                                                  uint32_t* statusCount, WChar*** itemNames,
                                                  uint32_t* nameCount, int32_t* status) noexcept {
  return GuardedCall(
      [&] { return DoUndeployAll(itemStatuses, statusCount, itemNames, nameCount, status); });
}

HRESULT CAssemblyHostNetworkEndPoint::DoUndeployAll(_currentItemStatus** itemStatuses,
                                                    uint32_t* statusCount, WChar*** itemNames,
                                                    uint32_t* nameCount, int32_t* status) {
  if (m_state != deploy::kEndPointLocked) return VEXO_E_WRONG_STATE;
  m_undeployIdentities.clear();
  m_undeployParents.clear();
  if (m_root->Children().empty()) {
    if (statusCount != nullptr) *statusCount = 0;
    if (nameCount != nullptr) *nameCount = 0;
    return S_OK;
  }

  for (auto& entry : m_root->Children()) {
    const HRESULT added = DoAddItemToUndeploy(entry.second->IdentityRef().c_str(), nullptr);
    if (added < 0) return added;
  }
  uint32_t n = 0;
  HRESULT hr = DoBeginUndeployTransaction(&n, status);
  if (hr != S_OK || n == 0) return hr;

  qo::vok::Vector<_currentItemStatus> statuses;
  qo::vok::Vector<WString> names;
  for (u32 i = 0; i < n; ++i) {
    _currentItemStatus itemStatus = VEXO_ITEM_STATUS_UNINSTALLED;
    HeldWideString name;
    hr = DoUndeployNextItem(&itemStatus, name.out(), status);
    statuses.push_back(itemStatus);
    names.push_back(WString(name.get() != nullptr ? name.get() : u""));
    if (hr != S_OK) break;
  }
  if (hr == S_OK) hr = DoEndUndeployTransaction(status);

  // The arrays are made whole or not at all: a copy that cannot be made
  // frees what was made and is reported, never a half-filled array.
  const u32 collected = statuses.size();
  _currentItemStatus* statusArray = nullptr;
  if (statusCount != nullptr && itemStatuses != nullptr) {
    statusArray = static_cast<_currentItemStatus*>(
        qo::vok::osdep::Malloc(sizeof(_currentItemStatus) * static_cast<size_t>(collected)));
    if (statusArray == nullptr) return E_OUTOFMEMORY;
    for (u32 i = 0; i < collected; ++i) statusArray[i] = statuses[i];
  }
  if (nameCount != nullptr && itemNames != nullptr) {
    HeldStringArray nameArray(collected);
    bool complete = nameArray.array != nullptr;
    for (u32 i = 0; complete && i < collected; ++i) complete = nameArray.set(i, names[i]);
    if (!complete) {
      qo::vok::osdep::Free(statusArray);
      return E_OUTOFMEMORY;
    }
    *itemNames = nameArray.release();
  }
  if (statusCount != nullptr) {
    *statusCount = collected;
    if (itemStatuses != nullptr) *itemStatuses = statusArray;
  }
  if (nameCount != nullptr) *nameCount = collected;
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::EndUndeployTransaction(int32_t* status) noexcept {
  return GuardedCall([&] { return DoEndUndeployTransaction(status); });
}

HRESULT CAssemblyHostNetworkEndPoint::DoEndUndeployTransaction(int32_t* status) {
  HRESULT hr = S_OK;
  bool endWithoutCommit = false;
  switch (m_state) {
    case deploy::kEndPointUndeployOpen:
      if (m_undeployPos >= m_undeployList.size()) {
        hr = CommitTransaction();
      } else {
        endWithoutCommit = true;
      }
      break;
    case deploy::kEndPointUndeployAborted:
      endWithoutCommit = true;
      break;
    case deploy::kEndPointUndeployFailed:
      break;
    default:
      ClearTransactionLists();
      return VEXO_E_NO_TRANSACTION;
  }
  if (endWithoutCommit) {
    try {
      hr = SendTransactionCommand(static_cast<int32_t>(deploy::kCommandEndTransaction), status);
    } catch (...) {
      hr = deploy::ResultOfCurrentException();
    }
    const HRESULT restored = RestoreUndeploy();
    if (restored < 0) hr = restored;
  }
  // A restore that failed has taken the endpoint out of service.
  if (m_state != deploy::kEndPointUnlocked) m_state = deploy::kEndPointLocked;
  ClearTransactionLists();
  return hr;
}

// ---------------------------------------------------------------------------
// Updated signatures

HRESULT CAssemblyHostNetworkEndPoint::RetrieveUpdatedSignatures(SignatureMap& signatures) {
  MallocBlock reply;
  int32_t status = 0;
  HRESULT hr = SendCommandPackage(deploy::kCommandRetrieveUpdatedSignatures, nullptr, 0,
                                  reply.dataOut(), reply.sizeOut(), &status);
  if (hr < 0) return hr;
  if (hr == S_FALSE) {
    // A target that keeps no updated signatures has none to report.
    return status == VEXO_E_NOT_SUPPORTED ? S_OK : status;
  }
  try {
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

HRESULT CAssemblyHostNetworkEndPoint::RemoveUpdatedSignatures() {
  const NodeVector* list = nullptr;
  if (m_state == deploy::kEndPointDeployOpen) list = &m_deployList;
  if (m_state == deploy::kEndPointUndeployOpen) list = &m_undeployList;
  if (list == nullptr) return S_OK;

  // The transaction's list holds them.
  qo::vok::Vector<AssemblyNode*> chosen;
  for (const NodePtr& node : *list) {
    if (m_updatedSignatures.find(node->IdentityRef()) != m_updatedSignatures.end()) {
      chosen.push_back(node.get());
    }
  }
  if (chosen.size() == 0) return S_OK;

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
  HRESULT hr = SendCommandPackage(deploy::kCommandRemoveUpdatedSignatures, buffer, size.value(),
                                  nullptr, nullptr, &status);
  if (hr == S_FALSE) hr = status;
  if (hr == S_OK) {
    for (AssemblyNode* node : chosen) {
      node->ClearUpdatedSignature();
      m_updatedSignatures.erase(node->IdentityRef());
    }
  }
  return hr;
}

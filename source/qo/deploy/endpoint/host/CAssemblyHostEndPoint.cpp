#include "qo/deploy/endpoint/host/CAssemblyHostEndPoint.h"

#include <cstring>
#include <set>

#include "qo/deploy/endpoint/host/GraphVisitors.h"
#include "qo/deploy/endpoint/host/AssemblyPackage.h"
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"
#include "qo/deploy/endpoint/host/HandlerIds.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/OutputBuffer.h"
#include "qo/vok/ScopeGuard.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/osdep/Allocation.h"
#include "qo/vok/osdep/Path.h"

using qo::deploy::GuardedCall;
using qo::deploy::HeldIdentityList;
using qo::deploy::HeldWideString;
using qo::vok::ComPtr;
using qo::vok::u32;
using qo::vok::WChar;
using qo::vok::WString;
namespace deploy = qo::deploy;

namespace {

const WChar kConfigDirectory[] = u"*Config*";
const WChar kRegistryFile[] = u"masterRegistry.xml";

// Nodes filed under their identities, each entry holding its node.
struct NodeSet {
  // The first node of an identity stays.
  void add(AssemblyNode* node) { map.try_emplace(node->IdentityRef(), node); }
  bool holds(AssemblyNode* node) const {
    auto it = map.find(node->IdentityRef());
    return it != map.end() && it->second == node;
  }
  CAssemblyHostEndPoint::NodeMap map;
};

}  // namespace

CAssemblyHostEndPoint::CAssemblyHostEndPoint()
    : m_deployPos(0),
      m_undeployPos(0),
      m_state(deploy::EndPointState::kUnlocked),
      m_formatVersion(0) {}

CAssemblyHostEndPoint::~CAssemblyHostEndPoint() {
  // The graph's links hold references both ways: take the parent links away
  // first, then every list that still holds nodes, then the root itself.
  ReleaseNodeMap(m_deployed);
  ReleaseGraph();
  m_deployList.clear();
  m_undeployList.clear();
  for (auto& entry : m_added) entry.second->ReleaseParents();
  ReleaseNodeMap(m_added);
  m_root.reset();
}

WString CAssemblyHostEndPoint::DisplayName(AssemblyNode* node, IuxAssembly* package) {
  HeldWideString name;
  if (package->GetName(name.out()) >= 0 && !name.empty()) return WString(name.get());
  return node->IdentityRef();
}

HRESULT CAssemblyHostEndPoint::ItemPackage(AssemblyNode* node, WString& displayName, bool& send) {
  ComPtr<IuxAssembly> package;
  const HRESULT hr = node->GetAssembly(package.out());
  if (hr < 0) {
    displayName = node->IdentityRef();
    return hr;
  }
  displayName = DisplayName(node, package.get());
  GUID handler = GUID_NULL;
  package->GetHandlerId(&handler);
  send = !deploy::IsNullGuid(handler);
  return hr;
}

HRESULT CAssemblyHostEndPoint::EndItem(HRESULT hr, bool deploying) noexcept {
  if (hr == S_OK) {
    ++(deploying ? m_deployPos : m_undeployPos);
    return hr;
  }
  const HRESULT restored = deploying ? RestoreDeploy() : RestoreUndeploy();
  if (restored < 0) return restored;
  if (deploying) {
    m_state = hr == E_ABORT ? deploy::EndPointState::kDeployAborted
                            : deploy::EndPointState::kDeployFailed;
  } else {
    m_state = hr == E_ABORT ? deploy::EndPointState::kUndeployAborted
                            : deploy::EndPointState::kUndeployFailed;
  }
  return hr;
}

HRESULT CAssemblyHostEndPoint::Init(const WChar* name) {
  m_name = WString(name);
  m_state = deploy::EndPointState::kUnlocked;
  m_deployPos = m_deployList.size();
  m_undeployPos = m_undeployList.size();
  return CreateRootNode();
}

HRESULT CAssemblyHostEndPoint::CreateRootNode() {
  ComPtr<IuxAssembly> package;
  HRESULT hr = CAssemblyPackage::Create(package.out());
  if (hr < 0) return hr;
  if ((hr = package->SetIdentity(m_name.c_str())) < 0) return hr;
  if ((hr = package->SetName(m_name.c_str())) < 0) return hr;
  if ((hr = package->SetHandlerId(deploy::handlers::file::kHandlerId)) < 0) return hr;
  WString path;
  qo::vok::osdep::JoinPath(path, WString(kConfigDirectory), WString(kRegistryFile));
  if ((hr = package->SetDestinationPath(path.c_str())) < 0) return hr;

  IUnknown* node = nullptr;
  hr = AssemblyNode::Create(package.get(), &node);
  if (hr < 0) return hr;
  m_root = NodePtr::adopt(static_cast<AssemblyNode*>(node));
  return S_OK;
}

// ---------------------------------------------------------------------------
// Slots

HRESULT CAssemblyHostEndPoint::AddItemToDeploy(IuxAssembly* package, _deployState state) noexcept {
  return GuardedCall([&] { return DoAddItemToDeploy(package, state); });
}

HRESULT CAssemblyHostEndPoint::GetItemsAddedForDeploy(IuxAssembly*** packages,
                                                      uint32_t* count) noexcept {
  return GuardedCall([&] { return DoGetItemsAddedForDeploy(packages, count); });
}

HRESULT CAssemblyHostEndPoint::BeginDeployTransaction(uint32_t* itemCount,
                                                      int32_t* status) noexcept {
  return GuardedCall([&] { return DoBeginDeployTransaction(itemCount, status); });
}

HRESULT CAssemblyHostEndPoint::DeployNextItem(_currentItemStatus* itemStatus, WChar** itemName,
                                              int32_t* status) noexcept {
  return GuardedCall([&] { return DoDeployNextItem(itemStatus, itemName, status); });
}

HRESULT CAssemblyHostEndPoint::EndDeployTransaction(int32_t* status) noexcept {
  return GuardedCall([&] { return DoEndDeployTransaction(status); });
}

HRESULT CAssemblyHostEndPoint::CheckLock() noexcept {
  return m_state == deploy::EndPointState::kUnlocked ? S_FALSE : S_OK;
}

// ---------------------------------------------------------------------------
// Deploy transaction

HRESULT CAssemblyHostEndPoint::DoAddItemToDeploy(IuxAssembly* package, _deployState state) {
  if (package == nullptr) return E_POINTER;
  const u32 deployState = static_cast<u32>(state);
  if (deployState > VEXO_DEPLOY_STATE_DEPLOY) return E_INVALIDARG;
  if (m_state != deploy::EndPointState::kLocked) return VEXO_E_WRONG_STATE;

  HeldWideString identity;
  HRESULT hr = package->GetIdentity(identity.out());
  if (hr < 0) return hr;
  if (m_added.find(identity.get()) != m_added.end()) return S_FALSE;

  IUnknown* created = nullptr;
  hr = AssemblyNode::Create(package, &created);
  if (hr < 0) return hr;
  auto node = ComPtr<AssemblyNode>::adopt(static_cast<AssemblyNode*>(created));
  hr = ApplyDeployState(node.get(), deployState);
  if (hr < 0) return hr;
  // The node keeps the identity it read; the map files it under that one.
  m_added.emplace(node->IdentityRef(), std::move(node));
  return S_OK;
}

HRESULT CAssemblyHostEndPoint::ApplyDeployState(AssemblyNode* node, u32 deployState) {
  auto it = m_deployed.find(node->IdentityRef());
  if (it != m_deployed.end()) {
    switch (deployState) {
      case VEXO_DEPLOY_STATE_UNCHANGED:
        node->SetState(deploy::NodeState::kUnchanged);
        return S_OK;
      case VEXO_DEPLOY_STATE_RECORD:
        node->SetState(deploy::NodeState::kRecordUpdate);
        return S_OK;
      case VEXO_DEPLOY_STATE_DEPLOY: {
        node->SetState(deploy::NodeState::kUpdate);
        HeldWideString signature;
        if (it->second->GetUpdatedSignature(signature.out()) == S_OK && signature.get() != nullptr) {
          node->SetUpdatedSignature(signature.get());
        }
        return S_OK;
      }
      default:
        return E_INVALIDARG;
    }
  }
  switch (deployState) {
    case VEXO_DEPLOY_STATE_RECORD:
      node->SetState(deploy::NodeState::kRecordInstall);
      return S_OK;
    case VEXO_DEPLOY_STATE_DEPLOY:
      node->SetState(deploy::NodeState::kInstall);
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

HRESULT CAssemblyHostEndPoint::DoGetItemsAddedForDeploy(IuxAssembly*** packages, uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  if (m_state != deploy::EndPointState::kLocked) return VEXO_E_WRONG_STATE;
  const u32 n = static_cast<u32>(m_added.size());
  if (packages == nullptr || n == 0) {
    *count = n;
    return S_OK;
  }
  // Plain malloc, so that a C caller gives it back with free.
  IuxAssembly** array =
      static_cast<IuxAssembly**>(qo::vok::osdep::Malloc(sizeof(IuxAssembly*) * static_cast<size_t>(n)));
  *packages = array;
  if (array == nullptr) return E_OUTOFMEMORY;
  u32 i = 0;
  // An array that cannot be filled is given back with what it got.
  auto unfilled = qo::vok::OnScopeExit([&] {
    for (u32 j = 0; j < i; ++j) array[j]->Release();
    qo::vok::osdep::Free(array);
    *packages = nullptr;
  });
  for (auto& entry : m_added) {
    IuxAssembly* package = nullptr;
    const HRESULT hr = entry.second->GetAssembly(reinterpret_cast<void**>(&package));
    if (hr < 0) return hr;
    array[i++] = package;
  }
  unfilled.dismiss();
  *count = n;
  return S_OK;
}

HRESULT CAssemblyHostEndPoint::DoBeginDeployTransaction(uint32_t* itemCount, int32_t* status) {
  if (m_state != deploy::EndPointState::kLocked) return VEXO_E_WRONG_STATE;

  // Whatever stops the begin, an exception included, the graph goes back
  // to what the deployed map says.
  HRESULT hr = S_OK;
  try {
    NodeSet newSet;
    NodeVector removal;

    // Merge the added packages into the graph.
    for (auto& entry : m_added) {
      AssemblyNode* node = entry.second.get();
      const deploy::NodeState state = node->GetState();
      if (state == deploy::NodeState::kUnchanged) continue;
      if (state == deploy::NodeState::kInstall || state == deploy::NodeState::kRecordInstall) {
        hr = AddWithDependencies(node, true);
        newSet.add(node);
        if (hr < 0) break;
        continue;
      }
      // An update or a record of a deployed assembly takes its place.
      auto found = m_deployed.find(node->IdentityRef());
      if (found == m_deployed.end()) {
        hr = E_FAIL;
        break;
      }
      AssemblyNode* deployed = found->second.get();
      if (state == deploy::NodeState::kRecordUpdate) {
        HeldIdentityList dependencies;
        hr = NodeDependencies(node, dependencies);
        if (hr < 0) break;
      }
      newSet.add(node);
      for (const NodePtr& parent : deployed->Parents()) {
        parent->RemoveChild(deployed);
        hr = LinkDependency(parent.get(), node);
        if (hr < 0) break;
      }
      if (hr < 0) break;
      deployed->ReleaseParents();
      UnlinkNode(deployed);
      hr = AddWithDependencies(node, true);
      if (hr < 0) break;
    }

    if (hr >= 0 && newSet.map.empty()) {
      if (itemCount != nullptr) *itemCount = 0;
      return S_OK;
    }

    if (hr >= 0) {
      // Deployed assemblies that nothing needs any more, dependents first. A
      // node of the new set is never taken: the caller deploys it.
      std::set<AssemblyNode*> listed;
      qo::vok::Vector<AssemblyNode*> pending;
      for (auto& entry : m_deployed) {
        AssemblyNode* orphan = entry.second.get();
        if (!orphan->Parents().empty()) continue;
        if (newSet.map.find(orphan->IdentityRef()) != newSet.map.end()) continue;
        pending.clear();
        pending.push_back(orphan);
        // Depth first, children in key order, each node once it is complete.
        while (!pending.empty()) {
          AssemblyNode* node = pending[pending.size() - 1];
          pending.resize(pending.size() - 1);
          if (listed.count(node) != 0) continue;
          if (newSet.map.find(node->IdentityRef()) != newSet.map.end()) continue;
          bool complete = true;
          for (const NodePtr& parent : node->Parents()) {
            if (listed.count(parent.get()) == 0) {
              complete = false;
              break;
            }
          }
          if (!complete) continue;
          listed.insert(node);
          removal.push_back(NodePtr(node));
          const AssemblyLinkMap& children = node->Children();
          for (auto it = children.end(); it != children.begin();) pending.push_back((--it)->get());
        }
      }
      for (const NodePtr& node : removal) {
        for (const NodePtr& child : node->Children()) child->RemoveParent(node.get());
      }
      for (const NodePtr& node : removal) node->SetState(deploy::NodeState::kUninstall);

      // Nothing left above a node of the new set: it hangs under the root, or
      // it would drop out of the registry while the target keeps it.
      for (auto& entry : newSet.map) {
        if (!entry.second->Parents().empty()) continue;
        hr = LinkDependency(m_root.get(), entry.second.get());
        if (hr < 0) break;
      }
    }

    if (hr >= 0) {
      // Removals first, then the new set with dependencies before dependents.
      NodeVector walked;
      {
        AssemblyGraphToList visitor;
        m_root->AcceptBottomUp(&visitor);
        TakeListed(visitor, walked);
      }
      m_deployList.clear();
      for (const NodePtr& node : removal) m_deployList.push_back(node);
      for (const NodePtr& node : walked) {
        if (newSet.holds(node.get())) m_deployList.push_back(node);
      }
      hr = SendTransactionCommand(deploy::TargetCommand::kBeginTransaction, status);
      if (hr == 0) {
        if (itemCount != nullptr) *itemCount = m_deployList.size();
        m_deployPos = 0;
        m_state = deploy::EndPointState::kDeployOpen;
        return S_OK;
      }
    }
  } catch (...) {
    hr = deploy::ResultOfCurrentException();
  }
  const HRESULT restored = RestoreDeploy();
  return restored < 0 ? restored : hr;
}

HRESULT CAssemblyHostEndPoint::DoDeployNextItem(_currentItemStatus* itemStatus, WChar** itemName,
                                                int32_t* status) {
  if (m_state != deploy::EndPointState::kDeployOpen) return VEXO_E_NO_TRANSACTION;
  if (m_deployPos >= m_deployList.size()) return VEXO_E_NO_MORE_DEPLOY_ITEMS;

  // Held here: a restore below drops the list.
  const NodePtr node = m_deployList[m_deployPos];

  _currentItemStatus reported = VEXO_ITEM_STATUS_INSTALLED;
  HRESULT hr = S_OK;
  WString displayName;
  // An exception is a failed item: the transaction cannot go on from a
  // step that may or may not have been done.
  try {
    bool send = false;
    hr = ItemPackage(node.get(), displayName, send);
    if (hr >= 0) {
      switch (node->GetState()) {
        case deploy::NodeState::kInstall:
          reported = VEXO_ITEM_STATUS_INSTALLED;
          hr = send ? InstallNode(node.get(), nullptr, nullptr, status) : S_OK;
          break;
        case deploy::NodeState::kUpdate:
          reported = VEXO_ITEM_STATUS_UPDATED;
          hr = send ? UpdateNode(node.get(), nullptr, nullptr, status) : S_OK;
          break;
        case deploy::NodeState::kUninstall:
          reported = VEXO_ITEM_STATUS_UNINSTALLED;
          hr = send ? UninstallNode(node.get(), nullptr, nullptr, status) : S_OK;
          break;
        case deploy::NodeState::kRecordUpdate:
          reported = VEXO_ITEM_STATUS_UPDATED;
          hr = S_OK;
          break;
        case deploy::NodeState::kRecordInstall:
        case deploy::NodeState::kUnchanged:
          reported = VEXO_ITEM_STATUS_INSTALLED;
          hr = S_OK;
          break;
      }
    }
  } catch (...) {
    hr = deploy::ResultOfCurrentException();
  }
  hr = EndItem(hr, true);
  if (itemStatus != nullptr) *itemStatus = reported;
  if (itemName != nullptr) *itemName = AllocWideStringLen(displayName.c_str(), displayName.length());
  return hr;
}

HRESULT CAssemblyHostEndPoint::DoEndDeployTransaction(int32_t* status) {
  switch (m_state) {
    case deploy::EndPointState::kDeployOpen:
      if (m_deployPos >= m_deployList.size()) {
        // A commit that failed has restored, or taken the endpoint out of
        // service; what is left to drop is that of a commit that went through.
        const HRESULT hr = CommitTransaction();
        if (m_state == deploy::EndPointState::kUnlocked) return hr;
        m_state = deploy::EndPointState::kLocked;
        ResetAfterTransaction(false);
        return hr;
      }
      // Items are left: nothing is committed.
      [[fallthrough]];
    case deploy::EndPointState::kDeployAborted: {
      HRESULT hr = S_OK;
      try {
        hr = SendTransactionCommand(deploy::TargetCommand::kEndTransaction, status);
      } catch (...) {
        hr = deploy::ResultOfCurrentException();
      }
      m_state = deploy::EndPointState::kLocked;
      const HRESULT restored = RestoreDeploy();
      return restored < 0 ? restored : hr;
    }
    case deploy::EndPointState::kDeployFailed:
      // The failed item has restored already.
      m_state = deploy::EndPointState::kLocked;
      ResetAfterTransaction(false);
      return S_OK;
    default:
      ResetAfterTransaction(true);
      return VEXO_E_NO_TRANSACTION;
  }
}

HRESULT CAssemblyHostEndPoint::CommitTransaction() {
  // The graph as it stands becomes the deployed map; the old one is kept
  // aside until the target has taken the new registry.
  NodeMap saved;
  saved.swap(m_deployed);
  HRESULT hr = S_OK;
  // Dependencies taken from the kept packages, given back when the commit
  // does not go through: the old deployment needs its links again.
  qo::vok::Vector<ComPtr<IuxAssembly>> trimmedPackages;
  qo::vok::Vector<WString> trimmedDependencies;
  try {
    {
      AssemblyGraphToList visitor;
      for (const NodePtr& top : m_root->Children()) top->AcceptTopDown(&visitor);
      visitor.GetMap(m_deployed);
    }

    if (m_state == deploy::EndPointState::kUndeployOpen) {
      // Dependencies that were undeployed leave the packages that named them,
      // and so do links the undeployment cut to assemblies that stay: the
      // registry must give the graph that is left, or a later transaction
      // removes what the package still names.
      for (auto& entry : m_deployed) {
        ComPtr<IuxAssembly> package;
        hr = entry.second->GetAssembly(package.out());
        if (hr < 0) break;
        HeldIdentityList dependencies;
        hr = dependencies.fetch(package.get());
        if (hr < 0) break;
        const AssemblyLinkMap& linked = entry.second->Children();
        for (u32 i = 0; i < dependencies.size(); ++i) {
          if (m_deployed.find(dependencies[i]) == m_deployed.end() ||
              linked.find(dependencies[i]) == linked.end()) {
            // Recorded first, so that whatever is deleted can be given back.
            trimmedDependencies.push_back(WString(dependencies[i]));
            trimmedPackages.push_back(package);
            package->DeleteDependency(dependencies[i]);
          }
        }
      }
    }

    if (hr >= 0) {
      hr = SendGraph();
      if (hr == 0) hr = RemoveUpdatedSignatures();
      if (hr == 0 &&
          SendTransactionCommand(deploy::TargetCommand::kCommitTransaction, nullptr) != 0) {
        hr = VEXO_E_COMMIT_FAILED;
      }
    }
  } catch (...) {
    // The old deployment must come back, whatever stopped the commit.
    hr = deploy::ResultOfCurrentException();
  }

  if (hr != 0) {
    saved.swap(m_deployed);
    // A package's own list may have no room for the dependency any more:
    // the graph would then be rebuilt without that link, and the next
    // transaction would uninstall what the package still needs. Every other
    // one still goes back, and the endpoint leaves service; a new lock
    // reads the target's registry, which the failed commit left as it was.
    HRESULT givenBack = S_OK;
    for (u32 i = 0; i < trimmedPackages.size(); ++i) {
      const HRESULT added = trimmedPackages[i]->AddDependency(trimmedDependencies[i].c_str());
      if (added < 0 && givenBack >= 0) givenBack = added;
    }
    ReleaseNodeMap(saved);
    if (givenBack < 0) {
      LeaveService();
      return givenBack;
    }
    const HRESULT restored =
        m_state == deploy::EndPointState::kUndeployOpen ? RestoreUndeploy() : RestoreDeploy();
    return restored < 0 ? restored : hr;
  }
  ReleaseNodeMap(saved);
  // The graph as a lock would build it from the new deployed map: a node
  // that gained a dependent no longer hangs under the root as well. Only
  // entries go, so nothing here can fail; a node let go keeps its other
  // parents, so no release here destroys one.
  m_root->Children().removeIf([this](AssemblyNode* node) {
    if (node->Parents().size() < 2) return false;
    node->RemoveParent(m_root.get());
    return true;
  });
  return hr;
}

HRESULT CAssemblyHostEndPoint::SendGraph() {
  qo::vok::MemBufferOutputBuffer buffer(0);
  HRESULT hr = qo::deploy::WriteGraphToXML(m_name, m_deployed, m_formatVersion, buffer);
  if (hr < 0) return hr;

  ComPtr<IuxAssembly> registry;
  hr = m_root->GetAssembly(registry.out());
  if (hr < 0) return hr;
  const qo::vok::AutoBuffer& bytes = buffer.buffer();
  hr = registry->SetResource(bytes.data(), static_cast<u32>(bytes.size()));
  if (hr < 0) return hr;

  // The registry is the root's resource only while it is being sent.
  const auto empty = qo::vok::OnScopeExit([&] { registry->SetResource(nullptr, 0); });
  int32_t status = 0;
  hr = SendMasterRegistry(registry.get(), &status);
  if (hr == S_FALSE) {
    // S_FALSE is a failure whose code is in status; one that carries no
    // failure code must not read as success.
    hr = status < 0 ? status : E_FAIL;
  }
  return hr;
}

void CAssemblyHostEndPoint::ResetAfterTransaction(bool unlink) {
  for (const NodePtr& node : m_deployList) {
    ComPtr<IuxAssembly> package;
    if (node->GetAssembly(package.out()) >= 0) package->SetResource(nullptr, 0);
  }
  m_deployList.clear();
  m_deployPos = m_deployList.size();
  if (unlink) {
    for (auto& entry : m_added) UnlinkNode(entry.second.get());
  }
  ReleaseNodeMap(m_added);
}

void CAssemblyHostEndPoint::ClearTransactionLists() {
  m_undeployList.clear();
  m_undeployPos = m_undeployList.size();
  m_undeployIdentities.clear();
  m_undeployParents.clear();
}

HRESULT CAssemblyHostEndPoint::RestoreDeploy() noexcept {
  // The transaction's nodes let go of their dependencies before the rebuild:
  // a replacement shares its identity with the deployed node it stands for,
  // and its parent entries would otherwise be taken for that node's.
  for (auto& entry : m_added) UnlinkNode(entry.second.get());
  const HRESULT hr = RebuildOrLeave();
  if (hr < 0) return hr;
  ResetAfterTransaction(false);
  return S_OK;
}

HRESULT CAssemblyHostEndPoint::RestoreUndeploy() noexcept {
  // The links the begin cut come back.
  const HRESULT hr = RebuildOrLeave();
  ClearTransactionLists();
  return hr;
}

HRESULT CAssemblyHostEndPoint::RebuildOrLeave() noexcept {
  const HRESULT hr = RebuildGraph();
  if (hr < 0) LeaveService();
  return hr;
}

void CAssemblyHostEndPoint::LeaveService() noexcept {
  // Nothing counts as open any more, so that the unlock ends no transaction.
  m_state = deploy::EndPointState::kLocked;
  UnlockTarget();
  m_state = deploy::EndPointState::kUnlocked;
  // Parent links first: what is left then holds only downwards, and every
  // node goes with the last list that holds it.
  for (auto& entry : m_deployed) entry.second->ReleaseParents();
  for (auto& entry : m_added) entry.second->ReleaseParents();
  for (const NodePtr& node : m_deployList) node->ReleaseParents();
  for (const NodePtr& node : m_undeployList) node->ReleaseParents();
  ReleaseGraph();
  ReleaseNodeMap(m_deployed);
  m_deployList.clear();
  m_deployPos = m_deployList.size();
  ReleaseNodeMap(m_added);
  ClearTransactionLists();
}

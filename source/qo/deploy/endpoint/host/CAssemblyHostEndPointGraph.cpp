// The endpoint's graph operations: links to dependencies, cycle refusal,
// undoing links, rebuilding from the deployed map, detaching and releasing.
#include <set>

#include "qo/deploy/endpoint/host/GraphVisitors.h"
#include "qo/deploy/endpoint/host/CAssemblyHostEndPoint.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"

using qo::deploy::HeldIdentityList;
using qo::deploy::HeldRef;
using qo::vok::WChar;
using qo::vok::WString;

namespace {

const HRESULT kMissingDependency = VEXO_E_MISSING_DEPENDENCY;
const HRESULT kRebuildFailed = VEXO_E_COMMIT_FAILED;

// The node filed under identity, or null.
AssemblyNode* Find(CAssemblyHostEndPoint::NodeMap& map, const WChar* identity) {
  auto it = map.find(identity);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

bool CAssemblyHostEndPoint::IsAncestor(AssemblyNode* node, const WString& identity) {
  // Each ancestor is asked once: shared dependents would otherwise be walked
  // once per path, which grows exponentially with stacked diamonds.
  std::set<AssemblyNode*> seen;
  NodeVector pending;
  pending.push_back(node);
  seen.insert(node);
  for (qo::vok::u32 i = 0; i < pending.size(); ++i) {
    NodeMap& parents = pending[i]->Parents();
    if (parents.find(identity) != parents.end()) return true;
    for (auto& entry : parents) {
      if (seen.insert(entry.second).second) pending.push_back(entry.second);
    }
  }
  return false;
}

HRESULT CAssemblyHostEndPoint::LinkDependency(AssemblyNode* parent, AssemblyNode* child) {
  if (child == parent || IsAncestor(parent, child->IdentityRef())) return E_FAIL;
  parent->AddChild(child);
  child->AddParent(parent);
  return S_OK;
}

HRESULT CAssemblyHostEndPoint::ResolveDependencies(AssemblyNode* node, const WChar* identity,
                                                   NodeMap& map, bool skipLinked,
                                                   AssemblyNode* candidate) {
  if (!skipLinked && node->Children().find(identity) != node->Children().end()) return S_FALSE;
  AssemblyNode* dependency = candidate != nullptr ? candidate : Find(map, identity);
  if (dependency == nullptr || dependency->GetState() == qo::deploy::kNodeUnchanged) {
    return kMissingDependency;
  }
  dependency->AddRef();
  HeldRef<AssemblyNode> hold(dependency);
  return LinkDependency(node, dependency);
}

HRESULT CAssemblyHostEndPoint::AddNodeClosure(AssemblyNode* node, NodeMap& map) {
  HeldRef<IuxAssembly> package;
  HRESULT hr = node->GetAssembly(package.out());
  if (hr < 0) return hr;
  HeldIdentityList dependencies;
  hr = dependencies.fetch(package.get());
  if (hr < 0) return hr;

  hr = S_OK;
  qo::vok::Vector<qo::vok::u32> made;
  for (qo::vok::u32 i = 0; i < dependencies.size(); ++i) {
    hr = ResolveDependencies(node, dependencies[i], map, false, nullptr);
    if (hr == S_OK) made.push_back(i);
    if (hr < 0) break;
  }
  if (hr < 0) {
    for (qo::vok::u32 i : made) DetachDependency(node, dependencies[i], map);
  }
  return hr;
}

HRESULT CAssemblyHostEndPoint::AddWithDependencies(AssemblyNode* node, bool skipLinked) {
  HeldRef<IuxAssembly> package;
  HRESULT hr = node->GetAssembly(package.out());
  if (hr < 0) return hr;
  HeldIdentityList dependencies;
  hr = dependencies.fetch(package.get());
  // Without a list there is nothing to link; the failure stops the merge.
  if (hr < 0) return hr;

  hr = S_OK;
  for (qo::vok::u32 i = 0; i < dependencies.size(); ++i) {
    AssemblyNode* added = Find(m_added, dependencies[i]);
    if (added != nullptr && added->GetState() != qo::deploy::kNodeUnchanged) {
      hr = ResolveDependencies(node, dependencies[i], m_added, skipLinked, added);
    } else {
      hr = ResolveDependencies(node, dependencies[i], m_deployed, false, nullptr);
    }
    if (hr < 0) break;
  }
  return hr;
}

HRESULT CAssemblyHostEndPoint::DetachDependency(AssemblyNode* node, const WChar* identity,
                                                NodeMap& map) {
  AssemblyNode* dependency = Find(map, identity);
  if (dependency == nullptr) return E_FAIL;
  if (dependency->GetState() != qo::deploy::kNodeUnchanged) {
    node->RemoveChild(dependency);
    dependency->RemoveParent(node);
  }
  return S_OK;
}

void CAssemblyHostEndPoint::UnlinkNode(AssemblyNode* node) {
  for (auto& entry : node->Children()) entry.second->RemoveParent(node);
  node->ReleaseChildren();
}

HRESULT CAssemblyHostEndPoint::RebuildGraph() {
  for (auto& entry : m_deployed) UnlinkNode(entry.second);
  if (m_root != nullptr) UnlinkNode(m_root);

  for (auto& entry : m_deployed) {
    if (AddNodeClosure(entry.second, m_deployed) < 0) return kRebuildFailed;
  }

  // Whether a deployed node depends on another is a question of the nodes
  // themselves: a node outside the map may carry a deployed identity.
  std::set<AssemblyNode*> needed;
  for (auto& entry : m_deployed) {
    for (auto& child : entry.second->Children()) needed.insert(child.second);
  }
  if (m_root == nullptr) return S_OK;
  for (auto& entry : m_deployed) {
    if (needed.count(entry.second) != 0) continue;
    const HRESULT hr = LinkDependency(m_root, entry.second);
    if (hr < 0) return hr;
  }
  return S_OK;
}

void CAssemblyHostEndPoint::DetachSubtree(AssemblyNode* child, AssemblyNode* parent,
                                          NodeMap& removed) {
  // Hold the child: the links just taken away may have been its last owners.
  child->AddRef();
  HeldRef<AssemblyNode> hold(child);
  child->RemoveParent(parent);
  parent->RemoveChild(child);
  if (!child->Parents().empty()) return;
  if (removed.emplace(child->IdentityRef(), child).second) child->AddRef();
  while (!child->Children().empty()) {
    DetachSubtree(child->Children().begin()->second, child, removed);
  }
}

void CAssemblyHostEndPoint::ReleaseGraph() {
  if (m_root == nullptr) return;
  DeleteParentVisitor visitor;
  m_root->AcceptBottomUp(&visitor);
  m_root->ReleaseChildren();
}

void CAssemblyHostEndPoint::ReleaseNodeMap(NodeMap& map) {
  NodeMap nodes;
  nodes.swap(map);
  for (auto& entry : nodes) entry.second->Release();
}

void CAssemblyHostEndPoint::ReleaseNodeVector(NodeVector& nodes) {
  for (AssemblyNode* node : nodes) node->Release();
  nodes.clear();
}

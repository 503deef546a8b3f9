// The endpoint's graph operations: links to dependencies, cycle refusal,
// undoing links, rebuilding from the deployed map, detaching and releasing.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

#include "qo/deploy/endpoint/host/AssemblyPackage.h"
#include "qo/deploy/endpoint/host/GraphVisitors.h"
#include "qo/deploy/endpoint/host/IdentityIndex.h"
#include "qo/deploy/endpoint/host/NodeTable.h"
#include "qo/deploy/endpoint/host/CAssemblyHostEndPoint.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"
#include "qo/vok/CompareNoCase.h"

using qo::deploy::HeldIdentityList;
using qo::vok::ComPtr;
using qo::vok::WChar;
using qo::vok::WString;

namespace {

// The node filed under identity, or null.
AssemblyNode* Find(CAssemblyHostEndPoint::NodeMap& map, const WChar* identity) {
  auto it = map.find(identity);
  return it == map.end() ? nullptr : it->second.get();
}

// How many steps ahead a pass over many nodes or lookups asks for what it
// reads next: enough for the misses to overlap, few enough to stay cached.
constexpr std::size_t kAhead = 8;

// A node's dependencies as lookups, appended to queries. Our own package
// lends its identities (valid while it stays as it is); another's copies
// are kept in copies.
HRESULT QueryDependencies(AssemblyNode* node, std::vector<IdentityIndex::Query>& queries,
                          std::deque<HeldIdentityList>& copies) {
  ComPtr<IuxAssembly> package;
  const HRESULT hr = node->GetAssembly(package.out());
  if (hr < 0) return hr;
  if (const CAssemblyPackage* own = CAssemblyPackage::Own(package.get())) {
    for (const WString& identity : own->dependencyRefs()) {
      queries.push_back(IdentityIndex::MakeQuery(identity));
    }
    return S_OK;
  }
  copies.emplace_back();
  HeldIdentityList& list = copies.back();
  const HRESULT fetched = list.fetch(package.get());
  if (fetched < 0) return fetched;
  for (qo::vok::u32 i = 0; i < list.size(); ++i) {
    queries.push_back(IdentityIndex::MakeQuery(list[i]));
  }
  return S_OK;
}

// Files node under its identity, replacing a node filed under it before.
void FileNode(CAssemblyHostEndPoint::NodeMap& map, CAssemblyHostEndPoint::NodePtr node) {
  using NodeMap = CAssemblyHostEndPoint::NodeMap;
  const WString& identity = node->IdentityRef();
  NodeMap::iterator at = map.end();
  if (!map.empty() && !map.key_comp()(std::prev(at)->first, identity)) {
    at = map.lower_bound(identity);
    if (at != map.end() && !map.key_comp()(identity, at->first)) at = map.erase(at);
  }
  map.emplace_hint(at, identity, std::move(node));
}

}  // namespace

bool CAssemblyHostEndPoint::IsAncestor(AssemblyNode* node, const WString& identity) {
  // Each ancestor is asked once: shared dependents would otherwise be walked
  // once per path, which grows exponentially with stacked diamonds.
  NodeTable<bool> seen;
  std::vector<AssemblyNode*> pending(1, node);
  seen.insert(node);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    AssemblyLinkMap& parents = pending[i]->Parents();
    if (parents.find(identity) != parents.end()) return true;
    for (const NodePtr& parent : parents) {
      if (seen.insert(parent.get()).second) pending.push_back(parent.get());
    }
  }
  return false;
}

HRESULT CAssemblyHostEndPoint::LinkDependency(AssemblyNode* parent, AssemblyNode* child) {
  if (child == parent || IsAncestor(parent, child->IdentityRef())) return E_FAIL;
  // S_FALSE on either side is a link already there; a failure is no link.
  const HRESULT down = parent->AddChild(child);
  if (down < 0) return down;
  const HRESULT up = child->AddParent(parent);
  if (up < 0) {
    if (down == S_OK) parent->RemoveChild(child);
    return up;
  }
  return S_OK;
}

HRESULT CAssemblyHostEndPoint::ResolveDependencies(AssemblyNode* node, const WChar* identity,
                                                   NodeMap& map, bool skipLinked,
                                                   AssemblyNode* candidate) {
  if (!skipLinked && node->Children().find(identity) != node->Children().end()) return S_FALSE;
  AssemblyNode* dependency = candidate != nullptr ? candidate : Find(map, identity);
  if (dependency == nullptr || dependency->GetState() == qo::deploy::NodeState::kUnchanged) {
    return VEXO_E_MISSING_DEPENDENCY;
  }
  const NodePtr hold(dependency);
  return LinkDependency(node, dependency);
}

HRESULT CAssemblyHostEndPoint::NodeDependencies(AssemblyNode* node,
                                                HeldIdentityList& dependencies) {
  ComPtr<IuxAssembly> package;
  const HRESULT hr = node->GetAssembly(package.out());
  if (hr < 0) return hr;
  return dependencies.fetch(package.get());
}

HRESULT CAssemblyHostEndPoint::AddNodeClosure(AssemblyNode* node, NodeMap& map) {
  HeldIdentityList dependencies;
  HRESULT hr = NodeDependencies(node, dependencies);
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
  HeldIdentityList dependencies;
  HRESULT hr = NodeDependencies(node, dependencies);
  // Without a list there is nothing to link; the failure stops the merge.
  if (hr < 0) return hr;

  hr = S_OK;
  for (qo::vok::u32 i = 0; i < dependencies.size(); ++i) {
    AssemblyNode* added = Find(m_added, dependencies[i]);
    if (added != nullptr && added->GetState() != qo::deploy::NodeState::kUnchanged) {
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
  if (dependency->GetState() != qo::deploy::NodeState::kUnchanged) {
    node->RemoveChild(dependency);
    dependency->RemoveParent(node);
  }
  return S_OK;
}

void CAssemblyHostEndPoint::UnlinkNode(AssemblyNode* node) {
  for (const NodePtr& child : node->Children()) child->RemoveParent(node);
  node->ReleaseChildren();
}

HRESULT CAssemblyHostEndPoint::PlanGraph(NodeMap& map, GraphPlan& plan) {
  using qo::deploy::NodeState;
  std::vector<AssemblyNode*>& order = plan.nodes;
  order.clear();
  plan.links.clear();
  plan.linked.clear();
  order.reserve(map.size());
  IdentityIndex index(map.size());
  // Whether a node may be depended on.
  std::vector<uint8_t> usable;
  usable.reserve(map.size());
  // Every dependency of every node as a lookup, read while every package
  // stays as it is; order[i]'s are asked[i] to asked[i + 1]. Reading stops
  // at the first node whose dependencies cannot be read.
  std::vector<IdentityIndex::Query> queries;
  std::deque<HeldIdentityList> copies;
  std::vector<std::size_t> asked;
  asked.reserve(map.size() + 1);
  queries.reserve(map.size() * 4);  // as a rule few dependencies each
  HRESULT readResult = S_OK;
  std::size_t read = map.size();
  for (auto& entry : map) {
    order.push_back(entry.second.get());
    index.add(entry.first);
  }
  // What reading a node needs, in three steps asked for ahead: the node, its
  // package, the package's dependencies.
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 3 * kAhead < order.size()) order[i + 3 * kAhead]->Prefetch();
    if (i + 2 * kAhead < order.size()) order[i + 2 * kAhead]->PrefetchAssembly();
    if (i + kAhead < order.size()) order[i + kAhead]->PrefetchDependencies();
    AssemblyNode* node = order[i];
    asked.push_back(queries.size());
    if (readResult >= 0) {
      readResult = QueryDependencies(node, queries, copies);
      if (readResult < 0) read = i;
    }
    usable.push_back(node->GetState() != NodeState::kUnchanged);
    if (!node->Children().empty()) plan.linked.push_back(node);
  }
  const std::size_t n = order.size();
  // The node whose dependencies could not be read plans none.
  asked.resize(n + 1);
  for (std::size_t i = read; i <= n; ++i) asked[i] = queries.size();
  // The lookups, each slot and record asked for ahead.
  std::vector<uint32_t> found(queries.size());
  for (std::size_t q = 0; q < queries.size(); ++q) {
    if (q + 4 * kAhead < queries.size()) index.prefetchSlot(queries[q + 4 * kAhead]);
    if (q + 2 * kAhead < queries.size()) index.prefetchRecord(queries[q + 2 * kAhead]);
    found[q] = index.find(queries[q]);
  }
  plan.links.reserve(queries.size() + n);
  // The links of order[i] are plan.links[first[i]] to plan.links[first[i + 1]].
  std::vector<std::size_t> first(n + 1, 0);
  // Per node, the last node that planned a link to it; whether any did.
  std::vector<uint32_t> plannedBy;
  plannedBy.assign(n, IdentityIndex::kNone);
  std::vector<bool> needed(n, false);
  HRESULT hr = S_OK;
  std::size_t done = 0;
  for (; done < read && hr >= 0; ++done) {
    first[done] = plan.links.size();
    for (std::size_t q = asked[done]; q < asked[done + 1]; ++q) {
      const uint32_t at = found[q];
      if (at == IdentityIndex::kNone || !usable[at]) {
        hr = VEXO_E_MISSING_DEPENDENCY;
        break;
      }
      // A second spelling of a dependency is the link already made.
      if (plannedBy[at] == done) continue;
      plan.links.push_back(GraphPlan::Link{order[done], at});
      plannedBy[at] = static_cast<uint32_t>(done);
      needed[at] = true;
    }
    std::sort(plan.links.begin() + first[done], plan.links.end(),
              [](const GraphPlan::Link& a, const GraphPlan::Link& b) { return a.child < b.child; });
  }
  // The node planning stopped at keeps the links it got before.
  for (std::size_t i = done; i <= n; ++i) first[i] = plan.links.size();
  if (hr >= 0) hr = readResult;

  // A cycle among the links planned so far is the failure a link-by-link
  // build meets first: the link that closes it comes before the point where
  // planning stopped.
  enum : uint8_t { kFresh, kOnPath, kDone };
  std::vector<uint8_t> mark(n, kFresh);
  std::vector<std::pair<std::size_t, std::size_t>> path;  // node, next link
  for (std::size_t start = 0; start < n; ++start) {
    if (mark[start] != kFresh) continue;
    mark[start] = kOnPath;
    path.emplace_back(start, first[start]);
    while (!path.empty()) {
      std::pair<std::size_t, std::size_t>& top = path.back();
      if (top.second == first[top.first + 1]) {
        mark[top.first] = kDone;
        path.pop_back();
        continue;
      }
      const std::size_t next = plan.links[top.second++].child;
      if (mark[next] == kOnPath) return E_FAIL;
      if (mark[next] == kFresh) {
        mark[next] = kOnPath;
        path.emplace_back(next, first[next]);
      }
    }
  }
  if (hr < 0) return hr;

  // Whether a node is needed is a question of the nodes themselves: a node
  // outside the map may carry an identity of the map.
  std::size_t topLevel = 0;
  if (m_root != nullptr) {
    for (std::size_t i = 0; i < n; ++i) {
      if (needed[i]) continue;
      plan.links.push_back(GraphPlan::Link{m_root.get(), static_cast<uint32_t>(i)});
      ++topLevel;
    }
    m_root->Children().reserve(m_root->Children().size() + topLevel);
  }

  // Room for both sides of every link; each node is filed once in the map.
  std::vector<uint32_t> parents(n, 0);
  for (std::size_t k = 0; k < first[n]; ++k) ++parents[plan.links[k].child];
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) order[i + kAhead]->Prefetch();
    AssemblyNode* node = order[i];
    node->Children().reserve(node->Children().size() + (first[i + 1] - first[i]));
    const std::size_t underRoot = m_root != nullptr && !needed[i] ? 1 : 0;
    node->Parents().reserve(node->Parents().size() + parents[i] + underRoot);
  }
  plan.parentSide.assign(n, GraphPlan::kUnseen);
  return S_OK;
}

void CAssemblyHostEndPoint::MakeLinks(GraphPlan& plan) noexcept {
  // A side that had no links before gets them in its own order, appended;
  // one that had (links of nodes outside the plan) has them filed, and an
  // entry already there is left as it is. The room is reserved: nothing
  // allocates.
  AssemblyNode* parent = nullptr;
  bool appendChildren = false;
  const std::size_t count = plan.links.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (k + 2 * kAhead < count) plan.nodes[plan.links[k + 2 * kAhead].child]->Prefetch();
    if (k + kAhead < count) plan.nodes[plan.links[k + kAhead].child]->Parents().prefetchEnd();
    const GraphPlan::Link& link = plan.links[k];
    AssemblyNode* child = plan.nodes[link.child];
    if (link.parent != parent) {
      parent = link.parent;
      appendChildren = parent->Children().empty();
    }
    if (appendChildren) {
      parent->Children().append(child);
    } else {
      parent->Children().insert(child);
    }
    uint8_t& side = plan.parentSide[link.child];
    if (side == GraphPlan::kUnseen) {
      side = child->Parents().empty() ? GraphPlan::kAppend : GraphPlan::kInsert;
    }
    if (side == GraphPlan::kAppend) {
      child->Parents().append(parent);
    } else {
      child->Parents().insert(parent);
    }
  }
  plan.links.clear();
}

HRESULT CAssemblyHostEndPoint::RebuildGraph() noexcept {
  // Everything the new links need is made before the old ones go.
  GraphPlan plan;
  try {
    if (PlanGraph(m_deployed, plan) < 0) return VEXO_E_COMMIT_FAILED;
  } catch (...) {
    return VEXO_E_COMMIT_FAILED;
  }
  for (AssemblyNode* node : plan.linked) UnlinkNode(node);
  if (m_root != nullptr) UnlinkNode(m_root.get());
  MakeLinks(plan);
  return S_OK;
}

void CAssemblyHostEndPoint::DetachSubtree(AssemblyNode* child, AssemblyNode* parent,
                                          NodeMap& removed) {
  // Links still to cut, the next last; a chain needs no stack frame per
  // node. Each child stays held by its parent's entry until its link is cut.
  std::vector<std::pair<AssemblyNode*, AssemblyNode*>> pending(1, std::make_pair(child, parent));
  while (!pending.empty()) {
    AssemblyNode* const node = pending.back().first;
    AssemblyNode* const from = pending.back().second;
    pending.pop_back();
    // Held here: the links just taken away may have been its last owners.
    const NodePtr hold(node);
    node->RemoveParent(from);
    from->RemoveChild(node);
    if (!node->Parents().empty()) continue;
    removed.emplace(node->IdentityRef(), node);
    // Children in ascending order, as one by one from the first.
    const AssemblyLinkMap& children = node->Children();
    for (auto it = children.end(); it != children.begin();) {
      --it;
      pending.emplace_back(it->get(), node);
    }
  }
}

void CAssemblyHostEndPoint::ReleaseGraph() {
  if (m_root == nullptr) return;
  // Links are made and cut on both sides here.
  DeleteParentVisitor visitor(GraphLinks::kBothSides);
  m_root->AcceptBottomUp(&visitor);
  m_root->ReleaseChildren();
}

HRESULT CAssemblyHostEndPoint::FileNodes(IuxAssembly* const* packages, std::size_t count,
                                         NodeMap& map) {
  for (std::size_t i = 0; i < count; ++i) {
    // A node's creation reads its package and the package's identity.
    if (i + 2 * kAhead < count) __builtin_prefetch(packages[i + 2 * kAhead]);
    if (i + kAhead < count) {
      if (const CAssemblyPackage* own = CAssemblyPackage::Own(packages[i + kAhead])) {
        own->prefetchIdentity();
      }
    }
    IUnknown* created = nullptr;
    const HRESULT hr = AssemblyNode::Create(packages[i], &created);
    if (hr < 0) return hr;
    FileNode(map, NodePtr::adopt(static_cast<AssemblyNode*>(created)));
  }
  return S_OK;
}

void CAssemblyHostEndPoint::ReleaseNodeMap(NodeMap& map) {
  // Moved aside first: a release may cascade into code that reads the map.
  NodeMap nodes;
  nodes.swap(map);
  // What a node's release reads, asked for ahead: the node, its package.
  auto node = nodes.begin(), package = nodes.begin();
  auto ask = [&nodes](NodeMap::iterator& at, bool orPackage) {
    if (at == nodes.end()) return;
    if (AssemblyNode* p = (at++)->second.get()) orPackage ? p->PrefetchAssembly() : p->Prefetch();
  };
  for (std::size_t i = 0; i < kAhead; ++i) ask(node, false);
  for (std::size_t i = 0; i < kAhead; ++i) {
    ask(node, false);
    ask(package, true);
  }
  for (auto& entry : nodes) {
    ask(node, false);
    ask(package, true);
    entry.second.reset();
  }
}

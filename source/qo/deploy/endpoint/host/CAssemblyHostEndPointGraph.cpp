// The endpoint's graph operations: links to dependencies, cycle refusal,
// undoing links, rebuilding from the deployed map, detaching and releasing.
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "qo/deploy/endpoint/host/GraphVisitors.h"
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

// The positions, in key order, of a map's entries by their keys, ignoring
// case as the map does: over a large map one hash, a slot of eight bytes and
// a copy of the key side by side with the others, where the map's tree costs
// a string comparison per level and each key lies apart.
class IdentityIndex {
 public:
  static constexpr std::size_t kNone = ~static_cast<std::size_t>(0);

  // May throw std::bad_alloc.
  explicit IdentityIndex(const CAssemblyHostEndPoint::NodeMap& map) {
    std::size_t n = 16;
    while (n < map.size() * 2) n *= 2;
    slots_.assign(n, Slot());
    starts_.reserve(map.size() + 1);
    std::size_t units = 0;
    for (const auto& entry : map) units += entry.first.length();
    text_.reserve(units);
    uint32_t position = 0;
    for (const auto& entry : map) {
      // The whole key, as the map compares it.
      const WChar* key = entry.first.c_str();
      const uint32_t length = entry.first.length();
      starts_.push_back(text_.size());
      text_.insert(text_.end(), key, key + length);
      const uint64_t hash = Hash(key, length);
      std::size_t i = hash & (n - 1);
      while (slots_[i].position != 0) i = (i + 1) & (n - 1);
      slots_[i].tag = Tag(hash);
      slots_[i].position = ++position;
    }
    starts_.push_back(text_.size());
  }

  // Null reads as empty, as the map has it.
  std::size_t find(const WChar* identity) const {
    static const WChar kEmpty[1] = {0};
    if (identity == nullptr) identity = kEmpty;
    uint32_t length = 0;
    while (identity[length] != 0) ++length;
    const uint64_t hash = Hash(identity, length);
    const uint32_t tag = Tag(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.position == 0) return kNone;
      if (slot.tag != tag) continue;
      const std::size_t at = slot.position - 1;
      const WChar* key = text_.data() + starts_[at];
      if (starts_[at + 1] - starts_[at] == length &&
          qo::vok::CompareNoCaseRange(key, key + length, identity, identity + length) == 0) {
        return at;
      }
    }
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t position = 0;  // one past the entry's; 0: empty
  };

  static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

  // Over the folded units, so that keys equal ignoring case hash alike.
  static uint64_t Hash(const WChar* text, uint32_t length) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t i = 0; i < length; ++i) h = (h ^ qo::vok::FoldCase(text[i])) * 0x100000001B3ull;
    return h ^ (h >> 29);
  }

  std::vector<Slot> slots_;
  std::vector<WChar> text_;           // every key, back to back
  std::vector<std::size_t> starts_;  // where each begins, and the end
};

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
  std::vector<AssemblyNode*> order;
  order.reserve(map.size());
  for (auto& entry : map) order.push_back(entry.second.get());
  const IdentityIndex index(map);
  // The links of order[i] are plan.links[first[i]] to plan.links[first[i + 1]],
  // the position of each link's child in childAt.
  std::vector<std::size_t> first(order.size() + 1, 0);
  std::vector<std::size_t> childAt;
  // Per node, the last node that planned a link to it; whether any did.
  std::vector<std::size_t> plannedBy(order.size(), IdentityIndex::kNone);
  std::vector<bool> needed(order.size(), false);
  HRESULT hr = S_OK;
  std::size_t done = 0;
  for (; done < order.size(); ++done) {
    AssemblyNode* node = order[done];
    first[done] = plan.links.size();
    // Read only here, while every package stays as it is.
    HeldIdentityList dependencies;
    ComPtr<IuxAssembly> package;
    hr = node->GetAssembly(package.out());
    if (hr >= 0) hr = dependencies.lend(package.get());
    if (hr < 0) break;
    hr = S_OK;
    for (qo::vok::u32 i = 0; i < dependencies.size(); ++i) {
      const std::size_t at = index.find(dependencies[i]);
      AssemblyNode* dependency = at == IdentityIndex::kNone ? nullptr : order[at];
      if (dependency == nullptr || dependency->GetState() == qo::deploy::NodeState::kUnchanged) {
        hr = VEXO_E_MISSING_DEPENDENCY;
        break;
      }
      // A second spelling of a dependency is the link already made.
      if (plannedBy[at] == done) continue;
      childAt.push_back(at);
      plan.add(node, dependency);
      plannedBy[at] = done;
      needed[at] = true;
    }
    if (hr < 0) break;
  }
  // The node planning stopped at keeps the links it got before.
  for (std::size_t i = done < order.size() ? done + 1 : done; i <= order.size(); ++i) {
    first[i] = plan.links.size();
  }

  // A cycle among the links planned so far is the failure a link-by-link
  // build meets first: the link that closes it comes before the point where
  // planning stopped.
  enum : uint8_t { kFresh, kOnPath, kDone };
  std::vector<uint8_t> mark(order.size(), kFresh);
  std::vector<std::pair<std::size_t, std::size_t>> path;  // node, next link
  for (std::size_t start = 0; start < order.size(); ++start) {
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
      const std::size_t next = childAt[top.second++];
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
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (needed[i]) continue;
      plan.add(m_root.get(), order[i]);
      ++topLevel;
    }
    m_root->Children().reserve(m_root->Children().size() + topLevel);
  }

  // Room for both sides of every link; each node is filed once in the map.
  std::vector<uint32_t> parents(order.size(), 0);
  for (std::size_t at : childAt) ++parents[at];
  for (std::size_t i = 0; i < order.size(); ++i) {
    AssemblyNode* node = order[i];
    node->Children().reserve(node->Children().size() + (first[i + 1] - first[i]));
    const std::size_t underRoot = m_root != nullptr && !needed[i] ? 1 : 0;
    node->Parents().reserve(node->Parents().size() + parents[i] + underRoot);
  }
  return S_OK;
}

void CAssemblyHostEndPoint::MakeLinks(GraphPlan& plan) noexcept {
  // An entry already there (S_FALSE of AddChild or AddParent) is left as it
  // is. The room is reserved: no insert allocates.
  for (const GraphPlan::Link& link : plan.links) {
    link.parent->Children().insert(link.child);
    link.child->Parents().insert(link.parent);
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
  for (auto& entry : m_deployed) UnlinkNode(entry.second.get());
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
  DeleteParentVisitor visitor;
  m_root->AcceptBottomUp(&visitor);
  m_root->ReleaseChildren();
}

void CAssemblyHostEndPoint::FileNode(NodeMap& map, NodePtr node) {
  const WString& identity = node->IdentityRef();
  NodeMap::iterator at = map.end();
  if (!map.empty() && !map.key_comp()(std::prev(at)->first, identity)) {
    at = map.lower_bound(identity);
    if (at != map.end() && !map.key_comp()(identity, at->first)) at = map.erase(at);
  }
  map.emplace_hint(at, identity, std::move(node));
}

void CAssemblyHostEndPoint::ReleaseNodeMap(NodeMap& map) {
  // Moved aside first: a release may cascade into code that reads the map.
  NodeMap nodes;
  nodes.swap(map);
  for (auto& entry : nodes) entry.second.reset();
}

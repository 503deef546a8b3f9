#include "qo/deploy/endpoint/host/GraphVisitors.h"

#include <vector>

namespace {

void ReleaseListed(qo::vok::Vector<AssemblyNode*>& nodes) noexcept {
  for (AssemblyNode* node : nodes) {
    node->SetVisited(false);
    node->Release();
  }
}

// The reference is taken only once the node is in the list, which may throw.
void List(qo::vok::Vector<AssemblyNode*>& nodes, AssemblyNode* node) {
  nodes.push_back(node);
  node->AddRef();
  node->SetVisited(true);
}

void AppendListed(const qo::vok::Vector<AssemblyNode*>& nodes,
                  qo::vok::Vector<AssemblyNode*>& out) {
  for (AssemblyNode* node : nodes) {
    out.push_back(node);
    node->AddRef();
  }
}

bool FiledAs(const AssemblyNodeMap& map, AssemblyNode* node) {
  const AssemblyNodeMap::const_iterator at = map.find(node->IdentityRef());
  return at != map.end() && at->second == node;
}

}  // namespace

// ---------------------------------------------------------------------------

HRESULT DeleteParentVisitor::EnterNode(AssemblyNode* node) {
  node->ReleaseParents();
  return S_OK;
}

HRESULT DeleteParentVisitor::LeaveNode(AssemblyNode*) { return S_OK; }

// A subtree once walked has no parents left to release.
bool DeleteParentVisitor::NeedsChildren(AssemblyNode* node, AssemblyWalk) {
  try {
    return m_entered.insert(node).second;
  } catch (...) {
    return true;  // without the record, walking again is merely slower
  }
}

void DeleteParentVisitor::WalkEnded() noexcept { m_entered.clear(); }

// ---------------------------------------------------------------------------

AssemblyGraphToList::AssemblyGraphToList() = default;

AssemblyGraphToList::~AssemblyGraphToList() { ReleaseListed(m_nodes); }

HRESULT AssemblyGraphToList::EnterNode(AssemblyNode* node) {
  if (!node->IsVisited()) List(m_nodes, node);
  return S_OK;
}

HRESULT AssemblyGraphToList::LeaveNode(AssemblyNode*) { return S_OK; }

// A listed node's subtree is listed already: bottom-up lists the children
// before the node, top-down went through them right after listing it.
bool AssemblyGraphToList::NeedsChildren(AssemblyNode* node, AssemblyWalk) {
  return !node->IsVisited();
}

HRESULT AssemblyGraphToList::GetList(qo::vok::Vector<AssemblyNode*>& out) {
  AppendListed(m_nodes, out);
  return S_OK;
}

HRESULT AssemblyGraphToList::GetMap(AssemblyNodeMap& out) {
  for (AssemblyNode* node : m_nodes) {
    if (out.emplace(node->IdentityRef(), node).second) node->AddRef();
  }
  return S_OK;
}

// ---------------------------------------------------------------------------

TopDownGraphToListVisitor::TopDownGraphToListVisitor() : m_skipping(false) {}

TopDownGraphToListVisitor::~TopDownGraphToListVisitor() { ReleaseListed(m_nodes); }

bool TopDownGraphToListVisitor::ParentsVisited(AssemblyNode* node) {
  const AssemblyNodeMap& parents = node->Parents();
  const auto known = m_firstUnvisited.find(node);
  AssemblyNodeMap::const_iterator at =
      known == m_firstUnvisited.end() ? parents.begin() : known->second;
  while (at != parents.end() && at->second->IsVisited()) ++at;
  if (at == parents.end()) {
    if (known != m_firstUnvisited.end()) m_firstUnvisited.erase(known);
    return true;
  }
  if (known != m_firstUnvisited.end()) {
    known->second = at;
  } else {
    try {
      m_firstUnvisited.emplace(node, at);
    } catch (...) {
      // Unrecorded, the next look starts from the first parent again.
    }
  }
  return false;
}

HRESULT TopDownGraphToListVisitor::EnterNode(AssemblyNode* node) {
  if (!node->IsVisited() && ParentsVisited(node)) List(m_nodes, node);
  return S_OK;
}

HRESULT TopDownGraphToListVisitor::LeaveNode(AssemblyNode*) { return S_OK; }

// With links on both sides, only the entry that lists a node needs its
// children. Before it, the node stays unlisted throughout the descent, and so
// does everything below, each having an unlisted parent on the way down.
// After it, the descent that followed the listing went through the whole
// subtree, listing every node whose parents were all listed by then; a node
// still waiting has a parent listed later, and that parent's own descent
// reaches it (before, were the parent below this node, it could not have
// been listed ahead of it).
bool TopDownGraphToListVisitor::NeedsChildren(AssemblyNode* node, AssemblyWalk) {
  if (!m_skipping) return true;
  return !node->IsVisited() && ParentsVisited(node);
}

void TopDownGraphToListVisitor::WalkStarted(AssemblyNode* start, AssemblyWalk walk) noexcept {
  m_skipping = walk == AssemblyWalk::kTopDown && LinksAgree(start);
}

// Each node reachable from start must be filed under its identity by each of
// its children and each of its parents (reachable or not), as that very
// node. Nodes found sound by earlier walks are not looked at again.
bool TopDownGraphToListVisitor::LinksAgree(AssemblyNode* start) noexcept {
  bool agree = true;
  try {
    std::vector<AssemblyNode*> pending;
    if (m_linksChecked.insert(start).second) pending.push_back(start);
    while (agree && !pending.empty()) {
      AssemblyNode* node = pending.back();
      pending.pop_back();
      for (const AssemblyNodeMap::value_type& child : node->Children()) {
        agree = agree && FiledAs(child.second->Parents(), node);
        if (agree && m_linksChecked.insert(child.second).second) pending.push_back(child.second);
      }
      for (const AssemblyNodeMap::value_type& parent : node->Parents()) {
        agree = agree && FiledAs(parent.second->Children(), node);
      }
    }
  } catch (...) {
    agree = false;  // unchecked for want of memory
  }
  // Some nodes were entered but not looked at. Every path is walked then,
  // which is merely slower.
  if (!agree) m_linksChecked.clear();
  return agree;
}

void TopDownGraphToListVisitor::WalkEnded() noexcept {
  m_skipping = false;
  m_firstUnvisited.clear();
}

HRESULT TopDownGraphToListVisitor::GetList(qo::vok::Vector<AssemblyNode*>& out) {
  AppendListed(m_nodes, out);
  return S_OK;
}

#include "qo/deploy/endpoint/host/GraphVisitors.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Lists are walked in graph order, not in memory order: the nodes a few
// places on are asked for ahead.
constexpr std::size_t kAhead = 8;

void ReleaseListed(qo::vok::Vector<AssemblyNode*>& nodes) noexcept {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i + kAhead < nodes.size()) nodes[i + kAhead]->Prefetch();
    nodes[i]->SetVisited(false);
    nodes[i]->Release();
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
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i + kAhead < nodes.size()) nodes[i + kAhead]->Prefetch();
    out.push_back(nodes[i]);
    nodes[i]->AddRef();
  }
}

// One stamp per visitor that counts over promised links, as the endpoint
// makes one per undeployment: a stamp comes back only after 2^32 - 1 more.
uint32_t NextStamp() noexcept {
  static std::atomic<uint32_t> last(0);
  uint32_t stamp = last.fetch_add(1, std::memory_order_relaxed) + 1;
  while (stamp == 0) stamp = last.fetch_add(1, std::memory_order_relaxed) + 1;
  return stamp;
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
  if (m_links == GraphLinks::kBothSides) return node == m_start || !node->Parents().empty();
  try {
    return m_entered.insert(node).second;
  } catch (...) {
    return true;  // without the record, walking again is merely slower
  }
}

void DeleteParentVisitor::WalkStarted(AssemblyNode* start, AssemblyWalk) noexcept {
  m_start = start;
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
    out.emplace(node->IdentityRef(), node);
  }
  return S_OK;
}

// ---------------------------------------------------------------------------

TopDownGraphToListVisitor::TopDownGraphToListVisitor(GraphLinks links)
    : m_stamp(links == GraphLinks::kBothSides ? NextStamp() : 0),
      m_skipping(false),
      m_asked(nullptr),
      m_askedListable(false) {}

uint32_t& TopDownGraphToListVisitor::ParentsLeft(AssemblyNode* node) noexcept {
  AssemblyNode::WalkScratch& scratch = node->Scratch();
  if (scratch.stamp != m_stamp) {
    scratch.stamp = m_stamp;
    scratch.count = static_cast<uint32_t>(node->Parents().size());
  }
  return scratch.count;
}

bool TopDownGraphToListVisitor::Listable(AssemblyNode* node) {
  if (node->IsVisited()) return false;
  return m_stamp != 0 ? ParentsLeft(node) == 0 : ParentsVisited(node);
}

TopDownGraphToListVisitor::~TopDownGraphToListVisitor() { ReleaseListed(m_nodes); }

bool TopDownGraphToListVisitor::ParentsVisited(AssemblyNode* node) {
  const AssemblyLinkMap& parents = node->Parents();
  AssemblyLinkMap::const_iterator* known = m_firstUnvisited.find(node);
  AssemblyLinkMap::const_iterator at = known == nullptr ? parents.begin() : *known;
  while (at != parents.end() && (*at)->IsVisited()) ++at;
  if (known != nullptr) {
    *known = at;
  } else if (at != parents.end()) {
    try {
      *m_firstUnvisited.insert(node).first = at;
    } catch (...) {
      // Unrecorded, the next look starts from the first parent again.
    }
  }
  return at == parents.end();
}

HRESULT TopDownGraphToListVisitor::EnterNode(AssemblyNode* node) {
  // A walk that skips children has just asked the same about this node.
  const bool listable = node == m_asked ? m_askedListable : Listable(node);
  m_asked = nullptr;
  if (!listable) return S_OK;
  List(m_nodes, node);
  // With links agreeing, the node's children are exactly those that hold it
  // among their parents.
  if (m_stamp != 0) {
    const AssemblyLinkMap& children = node->Children();
    for (const AssemblyNodePtr& child : children) child->Prefetch();
    for (const AssemblyNodePtr& child : children) {
      // Ready now, it is listed on the way down from here: its own children
      // are read next.
      if (--ParentsLeft(child.get()) != 0) continue;
      for (const AssemblyNodePtr& next : child->Children()) next->Prefetch();
    }
  }
  return S_OK;
}

HRESULT TopDownGraphToListVisitor::LeaveNode(AssemblyNode*) { return S_OK; }

// With links on both sides, only the entry that lists a node needs its
// children. Before that entry, the node stays unlisted throughout its descent,
// and so does everything below it, each having an unlisted parent on the way
// down. After it, a second descent lists nothing: a node below still waiting
// has a parent listed later, and could be listed on the second way down only
// from inside that parent's own descent (which lists it on arrival); this
// node then lies below that parent, was listed after it, and its first
// descent already found the waiting node ready.
bool TopDownGraphToListVisitor::NeedsChildren(AssemblyNode* node, AssemblyWalk) {
  if (!m_skipping) return true;
  m_asked = node;
  m_askedListable = Listable(node);
  return m_askedListable;
}

void TopDownGraphToListVisitor::WalkStarted(AssemblyNode* start, AssemblyWalk walk) noexcept {
  m_skipping = walk == AssemblyWalk::kTopDown && (m_stamp != 0 || LinksAgree(start));
}

// Each link of the part of the graph reachable from start must be entered on
// both sides: every child holds the node among its parents, every parent
// (reachable or not) among its children. Links are compared as pairs of
// nodes, which keeps the keys' text out of it.
bool TopDownGraphToListVisitor::LinksAgree(AssemblyNode* start) noexcept {
  try {
    NodeTable<bool> reached;
    NodeTable<bool> childLinks;  // value: answered by a parent link
    std::vector<AssemblyNode*> order(1, start);
    reached.insert(start);
    for (std::size_t i = 0; i < order.size(); ++i) {
      AssemblyNode* node = order[i];
      for (const AssemblyNodePtr& child : node->Children()) {
        childLinks.insert(node, child.get());
        if (reached.insert(child.get()).second) order.push_back(child.get());
      }
    }
    std::size_t answered = 0;
    for (AssemblyNode* node : order) {
      for (const AssemblyNodePtr& parent : node->Parents()) {
        AssemblyNode* p = parent.get();
        if (reached.find(p) != nullptr) {
          // Each child link answered once; a second answer is a parent
          // filed twice.
          bool* link = childLinks.find(p, node);
          if (link == nullptr || *link) return false;
          *link = true;
          ++answered;
        } else {
          const AssemblyLinkMap& back = p->Children();
          const AssemblyLinkMap::const_iterator at = back.find(node);
          if (at == back.end() || at->get() != node) return false;
        }
      }
    }
    return answered == childLinks.size();
  } catch (...) {
    return false;  // unchecked for want of memory: every path is walked, merely slower
  }
}

void TopDownGraphToListVisitor::WalkEnded() noexcept {
  m_skipping = false;
  m_asked = nullptr;
  m_firstUnvisited.clear();
}

HRESULT TopDownGraphToListVisitor::GetList(qo::vok::Vector<AssemblyNode*>& out) {
  AppendListed(m_nodes, out);
  return S_OK;
}

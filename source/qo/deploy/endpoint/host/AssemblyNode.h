// The dependency graph: one node per assembly identity. A node's children
// are the assemblies it depends on, its parents those that depend on it; both
// maps are keyed by the linked node's identity ignoring case, so walks run in
// ascending identity order.
//
// References: a node holds one on each child, one on each parent and one on
// its assembly. Linked nodes therefore hold each other; a graph is freed by
// releasing every node's parents first (DeleteParentVisitor) and then the
// root's children.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "qo/deploy/endpoint/host/IdentityOrder.h"
#include "qo/deploy/endpoint/host/NodeState.h"
#include "qo/deploy/endpoint/host/QOComObject.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "vexo/vexo_host_end.h"

class AssemblyNode;

typedef qo::vok::ComPtr<AssemblyNode> AssemblyNodePtr;

// Nodes by identity ignoring case, each entry holding its node.
typedef std::map<qo::vok::WString, AssemblyNodePtr, IdentityLess> AssemblyNodeMap;

// Orders linked nodes by the identities they hold, so that a link costs no
// copy of its key. Lookups may pass an identity instead of a node.
struct NodeIdentityLess {
  typedef void is_transparent;
  bool operator()(const AssemblyNode* a, const AssemblyNode* b) const;
  bool operator()(const AssemblyNode* a, const qo::vok::WString& b) const;
  bool operator()(const qo::vok::WString& a, const AssemblyNode* b) const;
  // Null text reads as empty.
  bool operator()(const AssemblyNode* a, const qo::vok::WChar* b) const;
  bool operator()(const qo::vok::WChar* a, const AssemblyNode* b) const;
};

// A node's children or parents: each linked node once, holding it, in one
// block sorted by the identities the nodes hold, so that a walk reads a
// node's links from one place; the first few live inside the node itself.
// A node's identity does not change while it is linked. Adding or removing a
// link moves the links on its shorter side: links added or removed in
// ascending or descending order cost no move.
class AssemblyLinkMap {
 public:
  typedef AssemblyNodePtr value_type;
  typedef AssemblyNodePtr* iterator;
  typedef const AssemblyNodePtr* const_iterator;

  AssemblyLinkMap() noexcept : data_(inline_), head_(0), end_(0), capacity_(kInline) {}
  AssemblyLinkMap(const AssemblyLinkMap&) = delete;
  AssemblyLinkMap& operator=(const AssemblyLinkMap&) = delete;
  ~AssemblyLinkMap();

  iterator begin() noexcept { return data_ + head_; }
  iterator end() noexcept { return data_ + end_; }
  const_iterator begin() const noexcept { return data_ + head_; }
  const_iterator end() const noexcept { return data_ + end_; }
  std::size_t size() const noexcept { return end_ - head_; }
  bool empty() const noexcept { return end_ == head_; }

  // Key: a node, or an identity (wide string or text; null text reads as
  // empty).
  template <class Key>
  iterator lower_bound(const Key& key);
  template <class Key>
  iterator find(const Key& key);
  template <class Key>
  const_iterator find(const Key& key) const {
    return const_cast<AssemblyLinkMap*>(this)->find(key);
  }

  // Files node with a reference of its own; false, nothing changed, when its
  // identity is a key. Allocates only beyond the room reserved: may throw
  // std::bad_alloc then, leaving the map as it was.
  bool insert(AssemblyNode* node);
  // Asks for the slot an append writes.
  void prefetchEnd() const noexcept { __builtin_prefetch(data_ + end_, 1); }
  // Files node after every entry, comparing nothing: the caller knows that
  // its identity sorts after theirs. Allocates as insert does.
  void append(AssemblyNode* node);
  // The entry at goes; its reference is handed back, so that the caller
  // releases it once the map is whole again.
  AssemblyNodePtr take(iterator at) noexcept;
  // Takes every entry whose node drop answers true for, in one pass,
  // releasing each as it goes: drop answers true only for nodes that others
  // keep alive.
  template <class Drop>
  void removeIf(Drop drop) noexcept;
  // Room for n links in all, so that inserting up to them cannot fail. The
  // room stays when links go. May throw std::bad_alloc.
  void reserve(std::size_t n);
  // Every entry goes with its reference, released in place: for a map that
  // no release can reach (ReleaseChildren swaps the links out first). The
  // room stays.
  void clear() noexcept;
  // Entries and room; inline entries are moved, which cannot fail.
  void swap(AssemblyLinkMap& other) noexcept;

 private:
  static constexpr uint32_t kInline = 3;  // most assemblies have few links

  bool onHeap() const noexcept { return data_ != inline_; }
  // Takes src's entries and room into this map, empty and inline; src is
  // left so.
  void takeFrom(AssemblyLinkMap& src) noexcept;
  // A block of n slots with the live entries at its front, and at where
  // in it a new entry goes (kept free); may throw std::bad_alloc.
  void regrow(uint32_t n, uint32_t gapAt);

  AssemblyNodePtr* data_;  // inline_ or a block of capacity_ slots
  uint32_t head_;          // live entries are [head_, end_); others empty
  uint32_t end_;
  uint32_t capacity_;
  AssemblyNodePtr inline_[kInline];
};

enum class AssemblyWalk { kBottomUp, kTopDown };

class IAssemblyNodeVisitor {
 public:
  virtual HRESULT EnterNode(AssemblyNode* node) = 0;
  virtual HRESULT LeaveNode(AssemblyNode* node) = 0;

  // Asked on every entry of a node, before the visitor sees it. A node
  // reachable along many paths is entered once per path; a visitor for which
  // walking the node's children again can change nothing answers false, so
  // that shared subtrees are not walked once per path (exponential over
  // stacked diamonds). The node itself is still entered and left.
  virtual bool NeedsChildren(AssemblyNode* node, AssemblyWalk walk) {
    (void)node;
    (void)walk;
    return true;
  }

  // A walk from start begins, and the outermost walk has returned (also by
  // an exception).
  virtual void WalkStarted(AssemblyNode* start, AssemblyWalk walk) noexcept {
    (void)start;
    (void)walk;
  }
  virtual void WalkEnded() noexcept {}

 protected:
  ~IAssemblyNodeVisitor() = default;
};

class AssemblyNode : public IUnknown, public CQOComObjectRootEx<CQOComSingleThreadModel> {
  QO_BEGIN_COM_MAP(AssemblyNode)
  QO_COM_INTERFACE_ENTRY(IUnknown)
  QO_END_COM_MAP()

  AssemblyNode();
  virtual ~AssemblyNode();

  // Nodes of the process not yet destroyed: nodes that hold each other
  // through links nobody can reach any more show here as a count that does
  // not come back.
  static std::size_t LiveCount() { return s_live.load(std::memory_order_relaxed); }

  // A node for assembly in out, carrying the caller's only reference. A node
  // whose assembly is refused is destroyed and the refusal returned.
  static HRESULT Create(IuxAssembly* assembly, IUnknown** out) noexcept;

  // Holds assembly and takes its identity: E_POINTER for a null assembly or
  // one whose identity cannot be read, E_INVALIDARG for an empty identity
  // (the assembly stays held in both cases).
  HRESULT SetAssembly(IuxAssembly* assembly) noexcept;
  // out receives the assembly as IuxAssembly; E_FAIL when none is held.
  HRESULT GetAssembly(void** out) noexcept;

  HRESULT SetIdentity(const qo::vok::WChar* identity) noexcept;
  // A caller-owned copy.
  HRESULT GetIdentity(qo::vok::WChar** out) noexcept;
  const qo::vok::WString& IdentityRef() const { return m_identity; }

  qo::deploy::NodeState GetState() const { return m_state; }
  void SetState(qo::deploy::NodeState state) { m_state = state; }
  bool IsVisited() const { return m_visited; }
  void SetVisited(bool visited) { m_visited = visited; }

  // A number a visitor keeps in the node, valid while the stamp is the
  // visitor's own (see GraphVisitors.h); zero is no one's stamp.
  struct WalkScratch {
    uint32_t stamp = 0;
    uint32_t count = 0;
  };
  WalkScratch& Scratch() { return m_scratch; }
  // Asks for what a walk reads of the node (marks, scratch, the first
  // links) ahead of the reading, so that the misses of many nodes overlap.
  void Prefetch() const {
    __builtin_prefetch(this);
    __builtin_prefetch(reinterpret_cast<const char*>(this) + 64);
  }

  // Asks for the assembly's object, for a pass that reads it next.
  void PrefetchAssembly() const {
    if (m_assembly == nullptr) return;
    __builtin_prefetch(m_assembly);
    __builtin_prefetch(reinterpret_cast<const char*>(m_assembly) + 64);
  }

  // Asks for the dependency list of our own package's (one read of the
  // package's object, asked for earlier).
  void PrefetchDependencies() const;

  // S_FALSE, out untouched, while none is set.
  HRESULT GetUpdatedSignature(qo::vok::WChar** out) noexcept;
  HRESULT SetUpdatedSignature(const qo::vok::WChar* signature) noexcept;
  void ClearUpdatedSignature() noexcept;

  AssemblyLinkMap& Children() { return m_children; }
  const AssemblyLinkMap& Children() const { return m_children; }
  AssemblyLinkMap& Parents() { return m_parents; }
  const AssemblyLinkMap& Parents() const { return m_parents; }

  // S_FALSE when the node's identity is already a key (ignoring case).
  HRESULT AddChild(AssemblyNode* node) noexcept;
  HRESULT AddParent(AssemblyNode* node) noexcept;
  // S_FALSE when the node's identity is no key; otherwise the node filed
  // under it is released.
  HRESULT RemoveChild(AssemblyNode* node) noexcept;
  HRESULT RemoveParent(AssemblyNode* node) noexcept;
  // out receives the child with a reference of its own; S_FALSE when absent.
  HRESULT FindChild(const qo::vok::WString& identity, AssemblyNode** out) noexcept;
  void ReleaseChildren() noexcept;
  void ReleaseParents() noexcept;

  // Depth-first along children in ascending identity order, for graphs
  // without cycles. Bottom-up enters a node after its children, top-down
  // before them. The first negative result of the visitor ends the walk and
  // is returned; bottom-up returns S_OK otherwise, top-down the node's
  // LeaveNode result. The path is kept in the nodes, not on the stack, so
  // that a chain of any length walks in the same stack: a visitor starts no
  // walk over the nodes of the walk it is in.
  HRESULT AcceptBottomUp(IAssemblyNodeVisitor* visitor);
  HRESULT AcceptTopDown(IAssemblyNodeVisitor* visitor);

 private:
  static HRESULT AddTo(AssemblyLinkMap& map, AssemblyNode* node) noexcept;
  static HRESULT RemoveFrom(AssemblyLinkMap& map, AssemblyNode* node) noexcept;
  void ReleaseAll(AssemblyLinkMap AssemblyNode::*side) noexcept;
  HRESULT WalkBottomUp(IAssemblyNodeVisitor* visitor);
  HRESULT WalkTopDown(IAssemblyNodeVisitor* visitor);
  // The children a walk goes down to from here: all, or none.
  void StartChildren(bool needed);
  // The next of them, or null once all are walked.
  AssemblyNode* NextChild();
  // Takes the entries out of map: a node held by its entry alone joins the
  // list at dying (through m_walkUp) with that reference; the others are
  // released.
  static void Bury(AssemblyLinkMap& map, AssemblyNode*& dying) noexcept;

  // What a walk reads of a node first, beside the reference count.
  bool m_visited;
  WalkScratch m_scratch;
  // The walk's path: the node it came down from, the child it goes to next.
  // A node that is going links its unreachable dying children through
  // m_walkUp too.
  uint32_t m_walkNext;
  AssemblyNode* m_walkUp;
  AssemblyLinkMap m_children;
  AssemblyLinkMap m_parents;
  IuxAssembly* m_assembly;
  qo::deploy::NodeState m_state;
  qo::vok::WString m_identity;
  // Made when first set: few nodes ever carry one.
  std::unique_ptr<qo::vok::WString> m_updatedSignature;
  bool m_updatedSignatureSet;
  static std::atomic<std::size_t> s_live;
};

inline bool NodeIdentityLess::operator()(const AssemblyNode* a, const AssemblyNode* b) const {
  return a->IdentityRef().compareNoCase(b->IdentityRef()) < 0;
}
inline bool NodeIdentityLess::operator()(const AssemblyNode* a, const qo::vok::WString& b) const {
  return a->IdentityRef().compareNoCase(b) < 0;
}
inline bool NodeIdentityLess::operator()(const qo::vok::WString& a, const AssemblyNode* b) const {
  return a.compareNoCase(b->IdentityRef()) < 0;
}
inline bool NodeIdentityLess::operator()(const AssemblyNode* a, const qo::vok::WChar* b) const {
  return a->IdentityRef().compareNoCase(b) < 0;
}
inline bool NodeIdentityLess::operator()(const qo::vok::WChar* a, const AssemblyNode* b) const {
  return b->IdentityRef().compareNoCase(a) > 0;
}

template <class Key>
AssemblyLinkMap::iterator AssemblyLinkMap::lower_bound(const Key& key) {
  iterator first = begin();
  std::size_t count = size();
  while (count > 0) {
    const std::size_t half = count / 2;
    if (NodeIdentityLess()(first[half].get(), key)) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

template <class Key>
AssemblyLinkMap::iterator AssemblyLinkMap::find(const Key& key) {
  const iterator at = lower_bound(key);
  return at != end() && !NodeIdentityLess()(key, at->get()) ? at : end();
}

template <class Drop>
void AssemblyLinkMap::removeIf(Drop drop) noexcept {
  iterator kept = begin();
  for (iterator at = begin(); at != end(); ++at) {
    if (drop(at->get())) {
      at->reset();
    } else if (kept != at) {
      *kept++ = std::move(*at);
    } else {
      ++kept;
    }
  }
  end_ = static_cast<uint32_t>(kept - data_);
  if (head_ == end_) head_ = end_ = 0;
}

#include "qo/deploy/endpoint/host/AssemblyNode.h"

#include <algorithm>
#include <new>

#include "qo/deploy/endpoint/host/AssemblyPackage.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/vok/AllocWideString.h"

using qo::deploy::CopyStringOut;
using qo::deploy::GuardedCall;
using qo::vok::WChar;
using qo::vok::WString;

namespace {

// Tells the visitor that the outermost walk is over, however it ends.
class WalkEnd {
 public:
  explicit WalkEnd(IAssemblyNodeVisitor* visitor) : m_visitor(visitor) {}
  ~WalkEnd() { m_visitor->WalkEnded(); }
  WalkEnd(const WalkEnd&) = delete;
  WalkEnd& operator=(const WalkEnd&) = delete;

 private:
  IAssemblyNodeVisitor* m_visitor;
};

}  // namespace

// ---------------------------------------------------------------------------

AssemblyLinkMap::~AssemblyLinkMap() {
  clear();
  if (onHeap()) delete[] data_;
}

bool AssemblyLinkMap::insert(AssemblyNode* node) {
  // Links made in ascending order, as a rebuild makes most, cost one look.
  const iterator at = empty() || NodeIdentityLess()(end()[-1].get(), node) ? end() : lower_bound(node);
  if (at != end() && !NodeIdentityLess()(node, at->get())) return false;
  const uint32_t before = static_cast<uint32_t>(at - begin());
  const uint32_t after = end_ - head_ - before;
  if (head_ > 0 && (before < after || end_ == capacity_)) {
    // Into the room before the first entry: the entries before at move down.
    --head_;
    std::move(begin() + 1, begin() + 1 + before, begin());
    begin()[before] = AssemblyNodePtr(node);
    return true;
  }
  if (end_ == capacity_) {
    regrow(capacity_ * 2, before);
  } else {
    std::move_backward(at, end(), end() + 1);
  }
  ++end_;
  begin()[before] = AssemblyNodePtr(node);
  return true;
}

void AssemblyLinkMap::append(AssemblyNode* node) {
  if (end_ == capacity_) {
    if (head_ > 0) {
      // The room before the first entry: the entries move down into it.
      std::move(begin(), end(), data_);
      end_ -= head_;
      head_ = 0;
    } else {
      regrow(capacity_ * 2, end_);
    }
  }
  data_[end_++] = AssemblyNodePtr(node);
}

void AssemblyLinkMap::regrow(uint32_t n, uint32_t gapAt) {
  AssemblyNodePtr* block = new AssemblyNodePtr[n];
  const uint32_t count = end_ - head_;
  std::move(begin(), begin() + gapAt, block);
  std::move(begin() + gapAt, end(), block + gapAt + 1);
  if (onHeap()) delete[] data_;
  data_ = block;
  head_ = 0;
  end_ = count;
  capacity_ = n;
}

AssemblyNodePtr AssemblyLinkMap::take(iterator at) noexcept {
  AssemblyNodePtr taken(std::move(*at));
  const uint32_t before = static_cast<uint32_t>(at - begin());
  if (before < end_ - head_ - 1 - before) {
    std::move_backward(begin(), at, at + 1);
    ++head_;
  } else {
    std::move(at + 1, end(), at);
    --end_;
  }
  if (head_ == end_) head_ = end_ = 0;
  return taken;
}

void AssemblyLinkMap::reserve(std::size_t n) {
  // Inserting takes the room before the first entry too.
  if (n <= capacity_) return;
  if (n > 0xFFFFFFFFu / 2) throw std::bad_alloc();
  regrow(static_cast<uint32_t>(n), end_ - head_);
}

void AssemblyLinkMap::clear() noexcept {
  for (uint32_t i = head_; i < end_; ++i) data_[i].reset();
  head_ = end_ = 0;
}

void AssemblyLinkMap::takeFrom(AssemblyLinkMap& src) noexcept {
  if (src.onHeap()) {
    data_ = src.data_;
    capacity_ = src.capacity_;
    head_ = src.head_;
    end_ = src.end_;
  } else {
    std::move(src.begin(), src.end(), inline_);
    head_ = 0;
    end_ = src.end_ - src.head_;
  }
  src.data_ = src.inline_;
  src.capacity_ = kInline;
  src.head_ = src.end_ = 0;
}

void AssemblyLinkMap::swap(AssemblyLinkMap& other) noexcept {
  if (onHeap() && other.onHeap()) {
    std::swap(data_, other.data_);
    std::swap(head_, other.head_);
    std::swap(end_, other.end_);
    std::swap(capacity_, other.capacity_);
    return;
  }
  AssemblyLinkMap held;
  held.takeFrom(*this);
  takeFrom(other);
  other.takeFrom(held);
}

// ---------------------------------------------------------------------------

std::atomic<std::size_t> AssemblyNode::s_live(0);

AssemblyNode::AssemblyNode()
    : m_visited(false),
      m_walkNext(0),
      m_walkUp(nullptr),
      m_assembly(nullptr),
      m_state(qo::deploy::NodeState::kInstall),
      m_updatedSignatureSet(false) {
  s_live.fetch_add(1, std::memory_order_relaxed);
}

AssemblyNode::~AssemblyNode() {
  // A child held here alone would go inside this destructor, its own
  // children inside its, and so on down a chain: a stack frame per node.
  // Such children are taken out of their nodes and let go one by one here,
  // each with no children left to take down with it.
  AssemblyNode* dying = nullptr;
  Bury(m_children, dying);
  while (dying != nullptr) {
    AssemblyNode* node = dying;
    dying = node->m_walkUp;
    Bury(node->m_children, dying);
    node->Release();
  }
  if (m_assembly != nullptr) {
    IuxAssembly* assembly = m_assembly;
    m_assembly = nullptr;
    assembly->Release();
  }
  // Parent links are no references by the time a node goes (the graph's
  // teardown released them); only the entries are dropped.
  for (AssemblyNodePtr& parent : m_parents) parent.detach();
  m_parents.clear();
  s_live.fetch_sub(1, std::memory_order_relaxed);
}

HRESULT AssemblyNode::Create(IuxAssembly* assembly, IUnknown** out) noexcept {
  if (out == nullptr) return E_POINTER;
  CQOComObject<AssemblyNode>* node = nullptr;
  if (FAILED(CQOComObject<AssemblyNode>::CreateInstance(&node))) return E_OUTOFMEMORY;
  // Referenced before it is set up, so that a refusal destroys it.
  node->AddRef();
  HRESULT hr = node->SetAssembly(assembly);
  if (SUCCEEDED(hr)) hr = node->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  node->Release();
  return hr;
}

HRESULT AssemblyNode::SetAssembly(IuxAssembly* assembly) noexcept {
  if (assembly == nullptr) return E_POINTER;
  ComPtrAssign(&m_assembly, assembly);
  if (const CAssemblyPackage* own = CAssemblyPackage::Own(assembly)) {
    return SetIdentity(own->identityRef().c_str());
  }
  WChar* identity = nullptr;
  // A failed call hands out nothing; SetIdentity refuses the null.
  if (FAILED(assembly->GetIdentity(&identity))) identity = nullptr;
  const HRESULT hr = SetIdentity(identity);
  FreeWideString(identity);
  return hr;
}

void AssemblyNode::PrefetchDependencies() const {
  if (const CAssemblyPackage* own = CAssemblyPackage::Own(m_assembly)) own->prefetchDependencies();
}

HRESULT AssemblyNode::GetAssembly(void** out) noexcept {
  if (m_assembly == nullptr) return E_FAIL;
  return m_assembly->QueryInterface(IID_IuxAssembly, out);
}

HRESULT AssemblyNode::SetIdentity(const WChar* identity) noexcept {
  if (identity == nullptr) return E_POINTER;
  if (*identity == 0) return E_INVALIDARG;
  return GuardedCall([&] {
    m_identity = identity;
    return S_OK;
  });
}

HRESULT AssemblyNode::GetIdentity(WChar** out) noexcept { return CopyStringOut(m_identity, out); }

HRESULT AssemblyNode::GetUpdatedSignature(WChar** out) noexcept {
  if (out == nullptr) return E_POINTER;
  if (!m_updatedSignatureSet) return S_FALSE;
  return CopyStringOut(*m_updatedSignature, out);
}

HRESULT AssemblyNode::SetUpdatedSignature(const WChar* signature) noexcept {
  if (signature == nullptr) return E_POINTER;
  return GuardedCall([&] {
    if (m_updatedSignature == nullptr) {
      m_updatedSignature.reset(new WString(signature));
    } else {
      *m_updatedSignature = signature;
    }
    m_updatedSignatureSet = true;
    return S_OK;
  });
}

void AssemblyNode::ClearUpdatedSignature() noexcept {
  m_updatedSignatureSet = false;
  if (m_updatedSignature != nullptr) m_updatedSignature->erase();  // keeps the block
}

HRESULT AssemblyNode::AddTo(AssemblyLinkMap& map, AssemblyNode* node) noexcept {
  if (node == nullptr) return E_POINTER;
  return GuardedCall([&] { return map.insert(node) ? S_OK : S_FALSE; });
}

// The entry goes before its node is released: the release may destroy nodes
// whose destructors reach back into this map.
HRESULT AssemblyNode::RemoveFrom(AssemblyLinkMap& map, AssemblyNode* node) noexcept {
  if (node == nullptr) return E_POINTER;
  const AssemblyLinkMap::iterator at = map.find(node);
  if (at == map.end()) return S_FALSE;
  const AssemblyNodePtr held = map.take(at);
  return S_OK;
}

// The map is emptied before any node is released, so that a cascade of
// destructors never meets it half-walked. The node is held meanwhile (a
// cascade may reach it), so that its room can come back: a rebuild reserves
// what its links need before it takes the old ones away.
void AssemblyNode::ReleaseAll(AssemblyLinkMap AssemblyNode::*side) noexcept {
  const AssemblyNodePtr self(this);
  AssemblyLinkMap taken;
  taken.swap(this->*side);
  taken.clear();
  if ((this->*side).empty()) (this->*side).swap(taken);
}

HRESULT AssemblyNode::AddChild(AssemblyNode* node) noexcept { return AddTo(m_children, node); }
HRESULT AssemblyNode::AddParent(AssemblyNode* node) noexcept { return AddTo(m_parents, node); }
HRESULT AssemblyNode::RemoveChild(AssemblyNode* node) noexcept {
  return RemoveFrom(m_children, node);
}
HRESULT AssemblyNode::RemoveParent(AssemblyNode* node) noexcept {
  return RemoveFrom(m_parents, node);
}

HRESULT AssemblyNode::FindChild(const WString& identity, AssemblyNode** out) noexcept {
  if (out == nullptr) return E_POINTER;
  const AssemblyLinkMap::iterator at = m_children.find(identity);
  if (at == m_children.end()) return S_FALSE;
  *out = AssemblyNodePtr(*at).detach();
  return S_OK;
}

void AssemblyNode::ReleaseChildren() noexcept { ReleaseAll(&AssemblyNode::m_children); }
void AssemblyNode::ReleaseParents() noexcept { ReleaseAll(&AssemblyNode::m_parents); }

HRESULT AssemblyNode::AcceptBottomUp(IAssemblyNodeVisitor* visitor) {
  if (visitor == nullptr) return E_POINTER;
  visitor->WalkStarted(this, AssemblyWalk::kBottomUp);
  WalkEnd end(visitor);
  return WalkBottomUp(visitor);
}

HRESULT AssemblyNode::AcceptTopDown(IAssemblyNodeVisitor* visitor) {
  if (visitor == nullptr) return E_POINTER;
  visitor->WalkStarted(this, AssemblyWalk::kTopDown);
  WalkEnd end(visitor);
  return WalkTopDown(visitor);
}

void AssemblyNode::Bury(AssemblyLinkMap& map, AssemblyNode*& dying) noexcept {
  AssemblyLinkMap taken;
  taken.swap(map);
  for (AssemblyNodePtr& entry : taken) {
    if (entry->m_dwRef != 1) continue;
    AssemblyNode* node = entry.detach();
    node->m_walkUp = dying;
    dying = node;
  }
}

namespace {
constexpr uint32_t kNoChildren = 0xFFFFFFFFu;
}  // namespace

void AssemblyNode::StartChildren(bool needed) {
  m_walkNext = needed ? 0 : kNoChildren;
  if (!needed) return;
  for (const AssemblyNodePtr& child : m_children) child->Prefetch();
}

AssemblyNode* AssemblyNode::NextChild() {
  if (m_walkNext >= m_children.size()) return nullptr;
  return m_children.begin()[m_walkNext++].get();
}

// A child whose children are skipped is entered and left from its parent's
// step; only a child the walk goes down into joins the path.
HRESULT AssemblyNode::WalkBottomUp(IAssemblyNodeVisitor* visitor) {
  AssemblyNode* node = this;
  node->StartChildren(visitor->NeedsChildren(node, AssemblyWalk::kBottomUp));
  for (;;) {
    AssemblyNode* next = node->NextChild();
    if (next != nullptr && visitor->NeedsChildren(next, AssemblyWalk::kBottomUp)) {
      next->m_walkUp = node;
      next->StartChildren(true);
      node = next;
      continue;
    }
    AssemblyNode* const done = next != nullptr ? next : node;
    HRESULT hr = visitor->EnterNode(done);
    if (FAILED(hr)) return hr;
    hr = visitor->LeaveNode(done);
    if (FAILED(hr)) return hr;
    if (done == next) continue;
    if (node == this) return S_OK;
    node = node->m_walkUp;
  }
}

HRESULT AssemblyNode::WalkTopDown(IAssemblyNodeVisitor* visitor) {
  AssemblyNode* node = this;
  const bool children = visitor->NeedsChildren(node, AssemblyWalk::kTopDown);
  HRESULT hr = visitor->EnterNode(node);
  if (FAILED(hr)) return hr;
  node->StartChildren(children);
  for (;;) {
    if (AssemblyNode* next = node->NextChild()) {
      const bool below = visitor->NeedsChildren(next, AssemblyWalk::kTopDown);
      hr = visitor->EnterNode(next);
      if (FAILED(hr)) return hr;
      if (below) {
        next->m_walkUp = node;
        next->StartChildren(true);
        node = next;
        continue;
      }
      // An inner node's S_FALSE is no failure: only the start's result stands.
      hr = visitor->LeaveNode(next);
      if (FAILED(hr)) return hr;
      continue;
    }
    hr = visitor->LeaveNode(node);
    if (FAILED(hr) || node == this) return hr;
    node = node->m_walkUp;
  }
}

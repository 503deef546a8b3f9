#include "qo/deploy/endpoint/host/AssemblyNode.h"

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

std::atomic<std::size_t> AssemblyNode::s_live(0);

AssemblyNode::AssemblyNode()
    : m_assembly(nullptr), m_state(qo::deploy::NodeState::kInstall), m_updatedSignatureSet(false), m_visited(false) {
  s_live.fetch_add(1, std::memory_order_relaxed);
}

AssemblyNode::~AssemblyNode() {
  ReleaseChildren();
  if (m_assembly != nullptr) {
    IuxAssembly* assembly = m_assembly;
    m_assembly = nullptr;
    assembly->Release();
  }
  // Parent links are no references by the time a node goes (the graph's
  // teardown released them); only the entries are dropped.
  for (AssemblyLinkMap::value_type& entry : m_parents) entry.second.detach();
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
  WChar* identity = nullptr;
  // A failed call hands out nothing; SetIdentity refuses the null.
  if (FAILED(assembly->GetIdentity(&identity))) identity = nullptr;
  const HRESULT hr = SetIdentity(identity);
  FreeWideString(identity);
  return hr;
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
  return CopyStringOut(m_updatedSignature, out);
}

HRESULT AssemblyNode::SetUpdatedSignature(const WChar* signature) noexcept {
  if (signature == nullptr) return E_POINTER;
  return GuardedCall([&] {
    m_updatedSignature = signature;
    m_updatedSignatureSet = true;
    return S_OK;
  });
}

void AssemblyNode::ClearUpdatedSignature() noexcept {
  m_updatedSignatureSet = false;
  m_updatedSignature.erase();  // keeps the block: no allocation here
}

HRESULT AssemblyNode::AddTo(AssemblyLinkMap& map, AssemblyNode* node) noexcept {
  if (node == nullptr) return E_POINTER;
  return GuardedCall([&] {
    const AssemblyLinkMap::iterator at = map.lower_bound(node);
    if (at != map.end() && !map.key_comp()(node, at->first)) return S_FALSE;
    map.emplace_hint(at, node, node);
    return S_OK;
  });
}

// The entry goes before its node is released: the release may destroy nodes
// whose destructors reach back into this map.
HRESULT AssemblyNode::RemoveFrom(AssemblyLinkMap& map, AssemblyNode* node) noexcept {
  if (node == nullptr) return E_POINTER;
  const AssemblyLinkMap::iterator at = map.find(node);
  if (at == map.end()) return S_FALSE;
  const AssemblyNodePtr held(std::move(at->second));
  map.erase(at);
  return S_OK;
}

// The map is emptied before any node is released, so that a cascade of
// destructors never meets it half-walked.
void AssemblyNode::ReleaseAll(AssemblyLinkMap& map) noexcept {
  AssemblyLinkMap taken;
  taken.swap(map);
  for (AssemblyLinkMap::value_type& entry : taken) entry.second.reset();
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
  *out = AssemblyNodePtr(at->second).detach();
  return S_OK;
}

void AssemblyNode::ReleaseChildren() noexcept { ReleaseAll(m_children); }
void AssemblyNode::ReleaseParents() noexcept { ReleaseAll(m_parents); }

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

HRESULT AssemblyNode::WalkBottomUp(IAssemblyNodeVisitor* visitor) {
  if (visitor->NeedsChildren(this, AssemblyWalk::kBottomUp)) {
    for (const AssemblyLinkMap::value_type& child : m_children) {
      const HRESULT hr = child.second->WalkBottomUp(visitor);
      if (FAILED(hr)) return hr;
    }
  }
  HRESULT hr = visitor->EnterNode(this);
  if (FAILED(hr)) return hr;
  hr = visitor->LeaveNode(this);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT AssemblyNode::WalkTopDown(IAssemblyNodeVisitor* visitor) {
  const bool children = visitor->NeedsChildren(this, AssemblyWalk::kTopDown);
  HRESULT hr = visitor->EnterNode(this);
  if (FAILED(hr)) return hr;
  if (children) {
    for (const AssemblyLinkMap::value_type& child : m_children) {
      hr = child.second->WalkTopDown(visitor);
      if (FAILED(hr)) return hr;
    }
  }
  return visitor->LeaveNode(this);
}

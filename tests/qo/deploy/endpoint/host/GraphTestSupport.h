// Graphs of nodes by name for the graph and visitor tests, the lists the
// visitors make of them, and the walk that enters a node once per path, as
// the reference the real walks must agree with.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/Packages.h"
#include "qo/deploy/endpoint/host/AssemblyNode.h"
#include "qo/deploy/endpoint/host/GraphVisitors.h"
#include "qo/vok/Vector.h"

namespace host_test {

inline AssemblyNode* NewNode(const char16_t* identity) {
  IuxAssembly* package = testing_support::NewPackage(identity);
  if (package == nullptr) return nullptr;
  IUnknown* unknown = nullptr;
  EXPECT_EQ(AssemblyNode::Create(package, &unknown), S_OK);
  package->Release();
  return static_cast<AssemblyNode*>(unknown);
}

inline std::u16string Identity(const AssemblyNode* node) {
  const qo::vok::WString& id = node->IdentityRef();
  return std::u16string(id.c_str(), id.length());
}

// Identities of a handed-out list, whose references are given back.
inline std::vector<std::u16string> TakeNames(qo::vok::Vector<AssemblyNode*>& list) {
  std::vector<std::u16string> names;
  for (AssemblyNode* node : list) {
    names.push_back(Identity(node));
    node->Release();
  }
  list.clear();
  return names;
}

// Nodes by exact name, each held by the graph; freed whole at the end,
// reachable or not.
class TestGraph {
 public:
  TestGraph() = default;
  TestGraph(const TestGraph&) = delete;
  TestGraph& operator=(const TestGraph&) = delete;
  ~TestGraph() { Free(); }

  AssemblyNode* operator[](const std::u16string& name) {
    auto it = nodes_.find(name);
    if (it != nodes_.end()) return it->second;
    AssemblyNode* node = NewNode(name.c_str());
    nodes_.emplace(name, node);
    return node;
  }

  // parent depends on child, entered on both sides.
  void Link(const std::u16string& parent, const std::u16string& child) {
    EXPECT_EQ((*this)[parent]->AddChild((*this)[child]), S_OK);
    EXPECT_EQ((*this)[child]->AddParent((*this)[parent]), S_OK);
  }
  // Only in the child's parents map.
  void ParentOnly(const std::u16string& parent, const std::u16string& child) {
    EXPECT_EQ((*this)[child]->AddParent((*this)[parent]), S_OK);
  }
  // Only in the parent's children map.
  void ChildOnly(const std::u16string& parent, const std::u16string& child) {
    EXPECT_EQ((*this)[parent]->AddChild((*this)[child]), S_OK);
  }

  void Free() {
    for (auto& entry : nodes_) entry.second->ReleaseParents();
    for (auto& entry : nodes_) entry.second->ReleaseChildren();
    for (auto& entry : nodes_) EXPECT_EQ(entry.second->Release(), 0u) << "node still held";
    nodes_.clear();
  }

 private:
  std::map<std::u16string, AssemblyNode*> nodes_;
};

// The walks as written: every path entered, no child skipped.
inline HRESULT EveryPathBottomUp(AssemblyNode* node, IAssemblyNodeVisitor* visitor) {
  for (const auto& child : node->Children()) {
    const HRESULT hr = EveryPathBottomUp(child.get(), visitor);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = visitor->EnterNode(node);
  if (FAILED(hr)) return hr;
  hr = visitor->LeaveNode(node);
  return FAILED(hr) ? hr : S_OK;
}

inline HRESULT EveryPathTopDown(AssemblyNode* node, IAssemblyNodeVisitor* visitor) {
  HRESULT hr = visitor->EnterNode(node);
  if (FAILED(hr)) return hr;
  for (const auto& child : node->Children()) {
    hr = EveryPathTopDown(child.get(), visitor);
    if (FAILED(hr)) return hr;
  }
  return visitor->LeaveNode(node);
}

enum class ListKind { kDeploy, kUndeploy, kCollect };
enum class WalkKind { kReal, kEveryPath };

// The list a visitor makes from start: deploy (bottom-up, first entry),
// undeploy (top-down, all parents listed) or collect (top-down, first entry).
// links matters to the undeploy list only.
inline std::vector<std::u16string> ListOf(AssemblyNode* start, ListKind kind,
                                          WalkKind walk = WalkKind::kReal,
                                          GraphLinks links = GraphLinks::kChecked) {
  qo::vok::Vector<AssemblyNode*> out;
  if (kind == ListKind::kUndeploy) {
    TopDownGraphToListVisitor visitor(links);
    EXPECT_EQ(walk == WalkKind::kReal ? start->AcceptTopDown(&visitor)
                                      : EveryPathTopDown(start, &visitor),
              S_OK);
    visitor.GetList(out);
  } else {
    AssemblyGraphToList visitor;
    HRESULT hr;
    if (kind == ListKind::kDeploy) {
      hr = walk == WalkKind::kReal ? start->AcceptBottomUp(&visitor)
                                   : EveryPathBottomUp(start, &visitor);
    } else {
      hr = walk == WalkKind::kReal ? start->AcceptTopDown(&visitor)
                                   : EveryPathTopDown(start, &visitor);
    }
    EXPECT_EQ(hr, S_OK);
    visitor.GetList(out);
  }
  return TakeNames(out);
}

}  // namespace host_test

// The endpoint's graph operations on nodes made by hand: links and cycle
// refusal, dependencies resolved from a map, undo, rebuild and detach.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "EndPointTestSupport.h"
#include "XmlTestSupport.h"
#include "qo/deploy/endpoint/host/GraphVisitors.h"
#include "testing/Tasks.h"

namespace {

using endpoint_test::EndPointRef;
using endpoint_test::Packages;
using endpoint_test::ScriptedEndPoint;

class EndPointGraph : public testing::Test {
 protected:
  EndPointGraph() : ep(ScriptedEndPoint::New()) {}
  ~EndPointGraph() override {
    // Untie what the test linked, as the endpoint would at its end.
    for (auto& n : nodes) {
      n.second->ReleaseParents();
      n.second->ReleaseChildren();
    }
    for (auto& n : nodes) n.second->Release();
  }

  // A node for a new package; the test holds its reference.
  AssemblyNode* Node(const std::string& identity, const std::string& deps = "") {
    IUnknown* unknown = nullptr;
    EXPECT_EQ(AssemblyNode::Create(pk(identity, deps), &unknown), S_OK);
    AssemblyNode* node = static_cast<AssemblyNode*>(unknown);
    nodes[identity] = node;
    return node;
  }

  // Files node in map with a reference of the map's own.
  static void File(AssemblyNodeMap& map, AssemblyNode* node) { map.emplace(node->IdentityRef(), node); }

  std::string Graph() {
    std::map<std::string, AssemblyNode*> all(nodes.begin(), nodes.end());
    all["^"] = ep->m_root.get();
    return endpoint_test::Describe(all);
  }

  Packages pk;
  EndPointRef ep;
  std::map<std::string, AssemblyNode*> nodes;
};

TEST_F(EndPointGraph, LinksThatCloseACycleAreRefused) {
  AssemblyNode* p = Node("P");
  AssemblyNode* d = Node("D");
  AssemblyNode* q = Node("Q");
  AssemblyNode* g = Node("G");
  EXPECT_EQ(ep->LinkDependency(p, d), S_OK);
  EXPECT_EQ(ep->LinkDependency(p, d), S_OK);  // already there
  EXPECT_EQ(ep->LinkDependency(d, p), E_FAIL);
  EXPECT_EQ(ep->LinkDependency(p, p), E_FAIL);
  // G is a grandparent of P through its second parent Q.
  EXPECT_EQ(ep->LinkDependency(g, q), S_OK);
  AssemblyNode* a = Node("A");
  EXPECT_EQ(ep->LinkDependency(a, p), S_OK);
  EXPECT_EQ(ep->LinkDependency(q, p), S_OK);
  EXPECT_EQ(ep->LinkDependency(p, g), E_FAIL);
  EXPECT_EQ(Graph(), "A>P< D><P G>Q< P>D<A,Q Q>P<G ^><");
}

TEST_F(EndPointGraph, ResolveDependenciesLooksInTheMap) {
  AssemblyNode* p = Node("P");
  AssemblyNode* lib = Node("Lib");
  AssemblyNodeMap map;
  File(map, lib);
  EXPECT_EQ(ep->ResolveDependencies(p, u"lib", map, false, nullptr), S_OK);
  // Linked already, in any letter case.
  EXPECT_EQ(ep->ResolveDependencies(p, u"LIB", map, false, nullptr), S_FALSE);
  EXPECT_EQ(ep->ResolveDependencies(p, u"LIB", map, true, nullptr), S_OK);
  EXPECT_EQ(ep->ResolveDependencies(p, u"none", map, false, nullptr), VEXO_E_MISSING_DEPENDENCY);
  // A node left unchanged counts as missing.
  AssemblyNode* kept = Node("Kept");
  kept->SetState(qo::deploy::NodeState::kUnchanged);
  EXPECT_EQ(ep->ResolveDependencies(p, u"Kept", map, false, kept), VEXO_E_MISSING_DEPENDENCY);
  EXPECT_EQ(Graph(), "Kept>< Lib><P P>Lib< ^><");
  ScriptedEndPoint::ReleaseNodeMap(map);
  EXPECT_TRUE(map.empty());
}

TEST_F(EndPointGraph, AddNodeClosureIsAllOrNothing) {
  AssemblyNode* p = Node("P", "A B C");
  AssemblyNode* old = Node("Old");
  AssemblyNodeMap map;
  File(map, Node("A"));
  File(map, Node("C"));
  ASSERT_EQ(ep->LinkDependency(p, old), S_OK);
  EXPECT_EQ(ep->AddNodeClosure(p, map), VEXO_E_MISSING_DEPENDENCY);
  // The link made by this call is gone; the one from before stays.
  EXPECT_EQ(Graph(), "A>< C>< Old><P P>Old< ^><");
  File(map, Node("B"));
  EXPECT_EQ(ep->AddNodeClosure(p, map), S_OK);
  EXPECT_EQ(Graph(), "A><P B><P C><P Old><P P>A,B,C,Old< ^><");
  EXPECT_EQ(ep->AddNodeClosure(p, map), S_FALSE);
  EXPECT_EQ(ep->DetachDependency(p, u"b", map), S_OK);
  EXPECT_EQ(ep->DetachDependency(p, u"Z", map), E_FAIL);
  EXPECT_EQ(Graph(), "A><P B>< C><P Old><P P>A,C,Old< ^><");
  ScriptedEndPoint::ReleaseNodeMap(map);
}

TEST_F(EndPointGraph, RebuildMirrorsTheDeployedMap) {
  File(ep->m_deployed, Node("A", "B"));
  File(ep->m_deployed, Node("B"));
  EXPECT_EQ(ep->RebuildGraph(), S_OK);
  EXPECT_EQ(Graph(), "A>B<Rig B><A ^>A<");
  EXPECT_EQ(ep->RebuildGraph(), S_OK);
  EXPECT_EQ(Graph(), "A>B<Rig B><A ^>A<");
}

TEST_F(EndPointGraph, RebuildCountsOnlyDeployedDependents) {
  AssemblyNode* b = Node("B");
  File(ep->m_deployed, b);
  // X is outside the map (a package being added) and still needs B.
  AssemblyNode* x = Node("X", "B");
  ASSERT_EQ(ep->LinkDependency(x, b), S_OK);
  EXPECT_EQ(ep->RebuildGraph(), S_OK);
  EXPECT_EQ(Graph(), "B><Rig,X X>B< ^>B<");
  ep->UnlinkNode(x);
  EXPECT_EQ(Graph(), "B><Rig X>< ^>B<");
}

// A node outside the map that carries a deployed identity (the replacement
// of a deployed assembly) does not make its dependency a deployed one's.
TEST_F(EndPointGraph, RebuildTellsNodesApartNotIdentities) {
  File(ep->m_deployed, Node("A"));
  AssemblyNode* b = Node("B");
  File(ep->m_deployed, b);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(AssemblyNode::Create(pk("A", "B"), &unknown), S_OK);
  AssemblyNode* replacement = static_cast<AssemblyNode*>(unknown);
  nodes["A2"] = replacement;
  ASSERT_EQ(ep->LinkDependency(replacement, b), S_OK);
  EXPECT_EQ(ep->RebuildGraph(), S_OK);
  EXPECT_EQ(Graph(), "A><Rig A2>B< B><A,Rig ^>A,B<");
}

// Whatever the spelling of identities, the number of links a node has or
// the links it had to nodes outside the map, a rebuild leaves each node's
// children and parents as linking them one by one would: the planned nodes,
// in identity order ignoring case.
TEST_F(EndPointGraph, RebuildKeepsBothSidesInIdentityOrder) {
  uint32_t seed = 11;
  auto random = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto spell = [&random](uint32_t i) {
    std::string s = "node." + std::to_string(i);
    for (char& c : s) c = random(2) != 0 ? static_cast<char>(std::toupper(c)) : c;
    return s;
  };
  constexpr uint32_t kCount = 300;
  std::vector<std::set<uint32_t>> deps(kCount);
  std::vector<AssemblyNode*> made;
  for (uint32_t i = 0; i < kCount; ++i) {
    // Every 50th needs twenty; the first few are needed by many.
    const uint32_t fan = i % 50 == 49 ? 20 : random(4);
    for (uint32_t d = 0; d < fan && i > 0; ++d) deps[i].insert(random(i));
    if (i > 3) deps[i].insert(random(3));
    std::string list;
    for (uint32_t d : deps[i]) list += spell(d) + " ";
    made.push_back(Node(spell(i), list));
    File(ep->m_deployed, made.back());
  }
  // Outside the map, already needing a deployed node: that node's parents
  // hold a link the rebuild does not plan, sorting after every planned one.
  AssemblyNode* outside = Node("Z.outside", spell(5));
  ASSERT_EQ(ep->LinkDependency(outside, made[5]), S_OK);
  ASSERT_EQ(ep->RebuildGraph(), S_OK);

  auto inOrder = [](const AssemblyLinkMap& links) {
    for (std::size_t k = 1; k < links.size(); ++k) {
      if (links.begin()[k - 1]->IdentityRef().compareNoCase(links.begin()[k]->IdentityRef()) >= 0) {
        return false;
      }
    }
    return true;
  };
  auto nodesOf = [](const AssemblyLinkMap& links) {
    std::set<AssemblyNode*> out;
    for (const AssemblyNodePtr& link : links) out.insert(link.get());
    return out;
  };
  std::vector<std::set<AssemblyNode*>> parents(kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    for (uint32_t d : deps[i]) parents[d].insert(made[i]);
  }
  parents[5].insert(outside);
  for (uint32_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    std::set<AssemblyNode*> children;
    for (uint32_t d : deps[i]) children.insert(made[d]);
    if (parents[i].empty()) parents[i].insert(ep->m_root.get());
    EXPECT_EQ(nodesOf(made[i]->Children()), children);
    EXPECT_EQ(nodesOf(made[i]->Parents()), parents[i]);
    EXPECT_TRUE(inOrder(made[i]->Children()));
    EXPECT_TRUE(inOrder(made[i]->Parents()));
  }
  EXPECT_TRUE(inOrder(ep->m_root->Children()));
  ep->UnlinkNode(outside);
}

// Packages of another make are read through their getters: the same links
// as ours; a list that cannot be read stops planning at its node, after the
// cycle check of the links planned before it.
TEST_F(EndPointGraph, PlanningReadsOtherPackagesThroughTheirGetters) {
  using host_test::FailingAssembly;
  using host_test::Getter;
  const struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> packages;  // identity, dependencies
    std::string unreadable;
    HRESULT result;
    std::string links;
  } cases[] = {
      {"read as ours", {{"A", "c B"}, {"B", ""}, {"C", "B"}}, "", S_OK, "A>B A>C C>B Rig>A"},
      {"cycle before the unreadable", {{"A", "B"}, {"B", "A"}, {"C", ""}}, "C", E_FAIL, ""},
      {"unreadable before a cycle", {{"A", ""}, {"B", "C"}, {"C", "B"}}, "A",
       FailingAssembly::kCode, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::deque<FailingAssembly> wrapped;  // outlives the nodes
    AssemblyNodeMap map;
    for (const auto& p : c.packages) {
      wrapped.emplace_back(pk(p.first, p.second),
                           p.first == c.unreadable ? Getter::kDependencies : Getter::kNone);
      IUnknown* unknown = nullptr;
      ASSERT_EQ(AssemblyNode::Create(&wrapped.back(), &unknown), S_OK);
      AssemblyNode* node = static_cast<AssemblyNode*>(unknown);
      map.emplace(node->IdentityRef(), AssemblyNodePtr::adopt(node));
    }
    GraphPlan plan;
    EXPECT_EQ(ep->PlanGraph(map, plan), c.result);
    if (c.result == S_OK) {
      std::string links;
      for (const GraphPlan::Link& link : plan.links) {
        links += (links.empty() ? "" : " ") + endpoint_test::Narrow(link.parent->IdentityRef().c_str()) +
                 ">" + endpoint_test::Narrow(plan.nodes[link.child]->IdentityRef().c_str());
      }
      EXPECT_EQ(links, c.links);
    }
    ScriptedEndPoint::ReleaseNodeMap(map);
  }
}

TEST_F(EndPointGraph, RebuildOfAnEmptyMapLeavesTheRootAlone) {
  EXPECT_EQ(ep->RebuildGraph(), S_OK);
  EXPECT_TRUE(ep->m_root->Children().empty());
}

TEST_F(EndPointGraph, RebuildReportsAMissingDependency) {
  File(ep->m_deployed, Node("A", "gone"));
  EXPECT_EQ(ep->RebuildGraph(), VEXO_E_COMMIT_FAILED);
}

TEST_F(EndPointGraph, DetachSubtreeCollectsWhatIsLeftHanging) {
  AssemblyNode* root = ep->m_root.get();
  AssemblyNode* a = Node("A");
  AssemblyNode* b = Node("B");
  AssemblyNode* c = Node("C");
  AssemblyNode* d = Node("D");
  ASSERT_EQ(ep->LinkDependency(root, a), S_OK);
  ASSERT_EQ(ep->LinkDependency(root, d), S_OK);
  ASSERT_EQ(ep->LinkDependency(a, b), S_OK);
  ASSERT_EQ(ep->LinkDependency(a, c), S_OK);
  ASSERT_EQ(ep->LinkDependency(d, b), S_OK);
  AssemblyNodeMap removed;
  ep->DetachSubtree(a, root, removed);
  std::string ids;
  for (auto& e : removed) ids += endpoint_test::Narrow(e.first.c_str());
  EXPECT_EQ(ids, "AC");
  EXPECT_EQ(Graph(), "A>< B><D C>< D>B<Rig ^>D<");
  ScriptedEndPoint::ReleaseNodeMap(removed);
}

// Chains as long as a large registry's: the walks, the cut and the release
// take no stack frame per node, so a task with the smallest stack gets
// through them all.
TEST_F(EndPointGraph, LongChainsNeedNoDeepStack) {
  constexpr int kLength = 10000;
  // Two chains under the root: C0 <- C1 <- ... and D0 <- D1 <- ...
  for (const char* chain : {"C", "D"}) {
    auto name = [chain](int i) { return chain + std::to_string(100000 + i); };
    for (int i = 0; i < kLength; ++i) {
      IUnknown* unknown = nullptr;
      ASSERT_EQ(AssemblyNode::Create(pk(name(i), i > 0 ? name(i - 1) : ""), &unknown), S_OK);
      auto node = ScriptedEndPoint::NodePtr::adopt(static_cast<AssemblyNode*>(unknown));
      ep->m_deployed.emplace(node->IdentityRef(), node);
    }
  }
  const std::size_t liveBefore = AssemblyNode::LiveCount();
  std::atomic<bool> done(false);
  HRESULT rebuilt = E_FAIL;
  uint32_t deployListed = 0, undeployListed = 0;
  std::size_t cut = 0;
  auto listed = [](qo::vok::Vector<AssemblyNode*>& list) {
    const uint32_t n = list.size();
    for (AssemblyNode* node : list) node->Release();
    list.clear();
    return n;
  };
  ASSERT_NE(testing_support::spawnTask("tLongChains", 100, [&] {
              rebuilt = ep->RebuildGraph();
              qo::vok::Vector<AssemblyNode*> list;
              {
                AssemblyGraphToList deploy;
                ep->m_root->AcceptBottomUp(&deploy);
                deploy.GetList(list);
                deployListed = listed(list);
              }
              {
                TopDownGraphToListVisitor undeploy(GraphLinks::kBothSides);
                ep->m_root->AcceptTopDown(&undeploy);
                undeploy.GetList(list);
                undeployListed = listed(list);
              }
              ScriptedEndPoint::ReleaseNodeMap(ep->m_deployed);
              // The top of the first chain holds the rest of it: cutting it
              // from the root takes the whole chain.
              AssemblyNodeMap removed;
              ep->DetachSubtree(ep->m_root->Children().begin()->get(), ep->m_root.get(), removed);
              cut = removed.size();
              ScriptedEndPoint::ReleaseNodeMap(removed);
              // The second goes with the root's links, each node taking the
              // next down with it.
              ep->ReleaseGraph();
              done = true;
            }),
            ERROR);
  ASSERT_TRUE(testing_support::waitUntil([&] { return done.load(); }));
  EXPECT_EQ(rebuilt, S_OK);
  EXPECT_EQ(deployListed, 2 * kLength + 1u);
  EXPECT_EQ(undeployListed, 2 * kLength + 1u);
  EXPECT_EQ(cut, static_cast<std::size_t>(kLength));
  EXPECT_EQ(AssemblyNode::LiveCount(), liveBefore - 2 * kLength);
}

}  // namespace

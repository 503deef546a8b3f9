#include "qo/deploy/endpoint/host/GraphVisitors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "GraphTestSupport.h"
#include "testing/References.h"

namespace {

using host_test::EveryPathBottomUp;
using host_test::EveryPathTopDown;
using host_test::Identity;
using host_test::ListKind;
using host_test::ListOf;
using testing_support::RefCount;
using host_test::TakeNames;
using host_test::TestGraph;
using host_test::WalkKind;
using Names = std::vector<std::u16string>;
using Edges = std::vector<std::pair<std::u16string, std::u16string>>;

// ---------------------------------------------------------------------------
// The walks themselves, seen by a visitor that lists every call

class RecordingVisitor : public IAssemblyNodeVisitor {
 public:
  HRESULT EnterNode(AssemblyNode* node) override {
    events.push_back(u"E:" + Identity(node));
    return Identity(node) == failEnter ? E_ABORT : S_OK;
  }
  HRESULT LeaveNode(AssemblyNode* node) override {
    events.push_back(u"L:" + Identity(node));
    if (Identity(node) == failLeave) return E_FAIL;
    return Identity(node) == falseLeave ? S_FALSE : S_OK;
  }
  void WalkEnded() noexcept override { ++walksEnded; }

  Names events;
  std::u16string failEnter, failLeave, falseLeave;
  int walksEnded = 0;
};

class DiamondTest : public ::testing::Test {
 protected:
  // R depends on a and B, both on D.
  void SetUp() override {
    g.Link(u"R", u"a");
    g.Link(u"R", u"B");
    g.Link(u"a", u"D");
    g.Link(u"B", u"D");
  }
  TestGraph g;
};

TEST_F(DiamondTest, AVisitorOfItsOwnSeesEveryPath) {
  RecordingVisitor top;
  EXPECT_EQ(g[u"R"]->AcceptTopDown(&top), S_OK);
  EXPECT_EQ(top.events, (Names{u"E:R", u"E:a", u"E:D", u"L:D", u"L:a", u"E:B", u"E:D", u"L:D",
                               u"L:B", u"L:R"}));
  EXPECT_EQ(top.walksEnded, 1);

  RecordingVisitor bottom;
  EXPECT_EQ(g[u"R"]->AcceptBottomUp(&bottom), S_OK);
  EXPECT_EQ(bottom.events, (Names{u"E:D", u"L:D", u"E:a", u"L:a", u"E:D", u"L:D", u"E:B",
                                  u"L:B", u"E:R", u"L:R"}));
  EXPECT_EQ(bottom.walksEnded, 1);
}

TEST_F(DiamondTest, AFailureEndsTheWalkAtOnce) {
  struct Case {
    const char* what;
    bool topDown;
    std::u16string failEnter, failLeave;
    HRESULT expected;
    Names events;
  };
  const Case cases[] = {
      {"bottom-up, enter a", false, u"a", u"", E_ABORT, {u"E:D", u"L:D", u"E:a"}},
      {"bottom-up, leave D", false, u"", u"D", E_FAIL, {u"E:D", u"L:D"}},
      {"top-down, enter D", true, u"D", u"", E_ABORT, {u"E:R", u"E:a", u"E:D"}},
      {"top-down, leave a", true, u"", u"a", E_FAIL, {u"E:R", u"E:a", u"E:D", u"L:D", u"L:a"}},
  };
  for (const Case& c : cases) {
    RecordingVisitor v;
    v.failEnter = c.failEnter;
    v.failLeave = c.failLeave;
    const HRESULT hr = c.topDown ? g[u"R"]->AcceptTopDown(&v) : g[u"R"]->AcceptBottomUp(&v);
    EXPECT_EQ(hr, c.expected) << c.what;
    EXPECT_EQ(v.events, c.events) << c.what;
    EXPECT_EQ(v.walksEnded, 1) << c.what;
  }
}

TEST_F(DiamondTest, TopDownReturnsTheStartsLeaveResult) {
  RecordingVisitor v;
  v.falseLeave = u"R";
  EXPECT_EQ(g[u"R"]->AcceptTopDown(&v), S_FALSE);
  EXPECT_EQ(g[u"R"]->AcceptBottomUp(&v), S_OK);
  // Only the start's own result counts top-down.
  v.falseLeave = u"a";
  EXPECT_EQ(g[u"R"]->AcceptTopDown(&v), S_OK);
  EXPECT_EQ(g[u"R"]->AcceptTopDown(nullptr), E_POINTER);
  EXPECT_EQ(g[u"R"]->AcceptBottomUp(nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------
// The orders of the lists

struct OrderCase {
  const char* what;
  Edges links;
  Edges parentOnly;  // entered in the child's parents map only
  Names deploy, undeploy, collect;
  Edges childOnly = {};  // entered in the parent's children map only
};

const OrderCase kOrders[] = {
    {"single node", {}, {}, {u"R"}, {u"R"}, {u"R"}},
    {"chain", {{u"R", u"A"}, {u"A", u"D"}}, {}, {u"D", u"A", u"R"}, {u"R", u"A", u"D"},
     {u"R", u"A", u"D"}},
    {"diamond",
     {{u"R", u"a"}, {u"R", u"B"}, {u"a", u"D"}, {u"B", u"D"}},
     {},
     {u"D", u"a", u"B", u"R"},
     {u"R", u"a", u"B", u"D"},
     {u"R", u"a", u"D", u"B"}},
    {"children in identity order ignoring case",
     {{u"R", u"b"}, {u"R", u"A"}, {u"R", u"c"}},
     {},
     {u"A", u"b", u"c", u"R"},
     {u"R", u"A", u"b", u"c"},
     {u"R", u"A", u"b", u"c"}},
    {"a parent outside the walk",
     {{u"R", u"A"}, {u"A", u"D"}, {u"X", u"D"}},
     {},
     {u"D", u"A", u"R"},
     {u"R", u"A"},
     {u"R", u"A", u"D"}},
    {"a parent known only to the child",
     {{u"R", u"A"}},
     {{u"Z", u"A"}},
     {u"A", u"R"},
     {u"R"},
     {u"R", u"A"}},
    {"listed after its last parent, subtree with it",
     {{u"R", u"A"}, {u"R", u"Z"}, {u"A", u"M"}, {u"Z", u"M"}, {u"M", u"Y"}},
     {},
     {u"Y", u"M", u"A", u"Z", u"R"},
     {u"R", u"A", u"Z", u"M", u"Y"},
     {u"R", u"A", u"M", u"Y", u"Z"}},
    // p reaches a (listed before p) through a link a does not know of; below
    // a, z waits for p, and is listed on the second way down through a,
    // before m.
    {"a link known only to the parent",
     {{u"R", u"a"}, {u"R", u"p"}, {u"a", u"z"}, {u"p", u"m"}, {u"p", u"z"}},
     {},
     {u"z", u"a", u"m", u"p", u"R"},
     {u"R", u"a", u"p", u"z", u"m"},
     {u"R", u"a", u"z", u"p", u"m"},
     {{u"p", u"a"}}},
};

TEST(GraphLists, OrdersOfDeploymentUndeploymentAndCollection) {
  for (const OrderCase& c : kOrders) {
    SCOPED_TRACE(c.what);
    TestGraph g;
    g[u"R"];
    for (const auto& e : c.links) g.Link(e.first, e.second);
    for (const auto& e : c.parentOnly) g.ParentOnly(e.first, e.second);
    for (const auto& e : c.childOnly) g.ChildOnly(e.first, e.second);
    EXPECT_EQ(ListOf(g[u"R"], ListKind::kDeploy), c.deploy);
    EXPECT_EQ(ListOf(g[u"R"], ListKind::kUndeploy), c.undeploy);
    EXPECT_EQ(ListOf(g[u"R"], ListKind::kCollect), c.collect);
  }
}

// ---------------------------------------------------------------------------
// Skipped subtrees change nothing: the lists equal those of a walk that
// enters every node once per path.

// Over links entered on both sides, the undeploy list is also made as the
// endpoint makes it, on the links' promise.
void ExpectSameListsAsEveryPathWalk(TestGraph& g, const std::u16string& start,
                                    bool bothSides = false) {
  for (ListKind kind : {ListKind::kDeploy, ListKind::kUndeploy, ListKind::kCollect}) {
    const std::vector<std::u16string> reference = ListOf(g[start], kind, WalkKind::kEveryPath);
    EXPECT_EQ(ListOf(g[start], kind, WalkKind::kReal), reference)
        << "list kind " << static_cast<int>(kind);
    if (bothSides && kind == ListKind::kUndeploy) {
      EXPECT_EQ(ListOf(g[start], kind, WalkKind::kReal, GraphLinks::kBothSides), reference)
          << "links promised to agree";
    }
  }
}

TEST(GraphLists, SameAsAWalkOfEveryPathOnTheExamples) {
  for (const OrderCase& c : kOrders) {
    SCOPED_TRACE(c.what);
    TestGraph g;
    g[u"R"];
    for (const auto& e : c.links) g.Link(e.first, e.second);
    for (const auto& e : c.parentOnly) g.ParentOnly(e.first, e.second);
    for (const auto& e : c.childOnly) g.ChildOnly(e.first, e.second);
    const bool bothSides = c.parentOnly.empty() && c.childOnly.empty();
    ExpectSameListsAsEveryPathWalk(g, u"R", bothSides);
    // From an inner node too, where parents lie outside the walk.
    for (const auto& e : c.links) ExpectSameListsAsEveryPathWalk(g, e.second, bothSides);
  }
}

// Small random graphs without cycles: links run from a higher to a lower
// position and names are shuffled against positions; in every other graph
// some links are entered on one side only.
TEST(GraphLists, SameAsAWalkOfEveryPathOnRandomGraphs) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  const char16_t* pool[] = {u"a", u"B", u"c", u"D", u"e", u"F", u"g", u"H", u"i"};
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    const bool oneSided = round % 2 == 1;
    const uint32_t n = 1 + next(9);
    std::vector<std::u16string> names(pool, pool + n);
    for (uint32_t i = n; i > 1; --i) std::swap(names[i - 1], names[next(i)]);
    TestGraph g;
    for (const auto& name : names) g[name];
    for (uint32_t from = 1; from < n; ++from) {
      for (uint32_t to = 0; to < from; ++to) {
        const uint32_t roll = next(100);
        if (roll < 35) {
          g.Link(names[from], names[to]);
        } else if (oneSided && roll < 40) {
          g.ParentOnly(names[from], names[to]);
        } else if (oneSided && roll < 43) {
          g.ChildOnly(names[from], names[to]);
        }
      }
    }
    // A parent link from anywhere, also from below: walks never follow it.
    if (oneSided && n > 1 && next(4) == 0) g.ParentOnly(names[next(n)], names[n - 1]);
    ExpectSameListsAsEveryPathWalk(g, names[n - 1], !oneSided);
    ExpectSameListsAsEveryPathWalk(g, names[next(n)], !oneSided);
    if (HasFailure()) break;
  }
}

// 30 diamonds stacked: a walk of every path would enter the bottom 2^30 times.
class StackedDiamonds : public ::testing::Test {
 protected:
  static constexpr int kLevels = 30;

  static std::u16string Name(char16_t kind, int level) {
    std::u16string s(1, kind);
    s += static_cast<char16_t>(u'0' + level / 10);
    s += static_cast<char16_t>(u'0' + level % 10);
    return s;
  }

  void SetUp() override {
    std::u16string top = u"R";
    for (int level = 1; level <= kLevels; ++level) {
      g.Link(top, Name(u'A', level));
      g.Link(top, Name(u'B', level));
      g.Link(Name(u'A', level), Name(u'D', level));
      g.Link(Name(u'B', level), Name(u'D', level));
      top = Name(u'D', level);
    }
  }

  TestGraph g;
};

TEST_F(StackedDiamonds, ListsComeOutInOrder) {
  Names deploy;
  for (int level = kLevels; level >= 1; --level) {
    deploy.push_back(Name(u'D', level));
    deploy.push_back(Name(u'A', level));
    deploy.push_back(Name(u'B', level));
  }
  deploy.push_back(u"R");
  EXPECT_EQ(ListOf(g[u"R"], ListKind::kDeploy), deploy);

  Names undeploy{u"R"};
  for (int level = 1; level <= kLevels; ++level) {
    undeploy.push_back(Name(u'A', level));
    undeploy.push_back(Name(u'B', level));
    undeploy.push_back(Name(u'D', level));
  }
  EXPECT_EQ(ListOf(g[u"R"], ListKind::kUndeploy), undeploy);
  EXPECT_EQ(ListOf(g[u"R"], ListKind::kCollect).size(), 1u + 3u * kLevels);
}

// Untying, with the links checked or promised to agree.
class StackedDiamondsUntie : public StackedDiamonds,
                             public ::testing::WithParamInterface<GraphLinks> {};

TEST_P(StackedDiamondsUntie, ReachesEveryNodeOnce) {
  DeleteParentVisitor untie(GetParam());
  EXPECT_EQ(g[u"R"]->AcceptBottomUp(&untie), S_OK);
  for (int level = 1; level <= kLevels; ++level) {
    for (char16_t kind : {u'A', u'B', u'D'}) {
      EXPECT_TRUE(g[Name(kind, level)]->Parents().empty());
    }
  }
  // Each node is held by the test graph and by its parents' children maps.
  EXPECT_EQ(RefCount(g[Name(u'D', 7)]), 3u);
  EXPECT_EQ(RefCount(g[Name(u'A', 7)]), 2u);
}

INSTANTIATE_TEST_SUITE_P(BothModes, StackedDiamondsUntie,
                         ::testing::Values(GraphLinks::kChecked, GraphLinks::kBothSides));

// ---------------------------------------------------------------------------
// Marks, references and the handed-out lists

TEST_F(DiamondTest, MarksLastAsLongAsTheVisitor) {
  {
    AssemblyGraphToList visitor;
    ASSERT_EQ(g[u"R"]->AcceptBottomUp(&visitor), S_OK);
    for (const char16_t* n : {u"R", u"a", u"B", u"D"}) {
      EXPECT_TRUE(g[n]->IsVisited());
      EXPECT_EQ(RefCount(g[n]), 4u);  // graph, two links, visitor
    }
  }
  for (const char16_t* n : {u"R", u"a", u"B", u"D"}) {
    EXPECT_FALSE(g[n]->IsVisited());
    EXPECT_EQ(RefCount(g[n]), 3u);
  }
  // So a second visitor lists the same.
  EXPECT_EQ(ListOf(g[u"R"], ListKind::kDeploy), (Names{u"D", u"a", u"B", u"R"}));
  EXPECT_EQ(ListOf(g[u"R"], ListKind::kDeploy), (Names{u"D", u"a", u"B", u"R"}));
  EXPECT_EQ(ListOf(g[u"R"], ListKind::kUndeploy), (Names{u"R", u"a", u"B", u"D"}));
  EXPECT_EQ(ListOf(g[u"R"], ListKind::kUndeploy), (Names{u"R", u"a", u"B", u"D"}));
}

TEST_F(DiamondTest, OneVisitorOverSeveralStarts) {
  // As the deployed map is rebuilt: each child of the root, one visitor.
  AssemblyGraphToList visitor;
  ASSERT_EQ(g[u"B"]->AcceptTopDown(&visitor), S_OK);
  ASSERT_EQ(g[u"a"]->AcceptTopDown(&visitor), S_OK);
  qo::vok::Vector<AssemblyNode*> list;
  ASSERT_EQ(visitor.GetList(list), S_OK);
  EXPECT_EQ(TakeNames(list), (Names{u"B", u"D", u"a"}));

  // As orphans are collected: each start without parents, one visitor.
  TestGraph orphans;
  orphans.Link(u"E1", u"D");
  orphans.Link(u"E2", u"D");
  orphans.Link(u"D", u"F");
  for (GraphLinks links : {GraphLinks::kChecked, GraphLinks::kBothSides}) {
    TopDownGraphToListVisitor down(links);
    ASSERT_EQ(orphans[u"E1"]->AcceptTopDown(&down), S_OK);  // D waits for E2
    ASSERT_EQ(orphans[u"E2"]->AcceptTopDown(&down), S_OK);
    ASSERT_EQ(down.GetList(list), S_OK);
    EXPECT_EQ(TakeNames(list), (Names{u"E1", u"E2", u"D", u"F"}));
  }
}

TEST_F(DiamondTest, GetListAppendsWithTheCallersReferences) {
  AssemblyNode* extra = g[u"extra"];
  qo::vok::Vector<AssemblyNode*> list;
  list.push_back(extra);
  extra->AddRef();
  {
    TopDownGraphToListVisitor visitor;
    ASSERT_EQ(g[u"R"]->AcceptTopDown(&visitor), S_OK);
    ASSERT_EQ(visitor.GetList(list), S_OK);
    EXPECT_EQ(RefCount(g[u"D"]), 5u);  // graph, two parents, visitor, list
  }
  EXPECT_EQ(RefCount(g[u"D"]), 4u);
  EXPECT_EQ(TakeNames(list), (Names{u"extra", u"R", u"a", u"B", u"D"}));
  EXPECT_EQ(RefCount(g[u"D"]), 3u);
}

TEST(GraphMap, FilesEachIdentityOnceWithOneReference) {
  // Two nodes whose identities differ only in case, under different parents.
  TestGraph g;
  g.Link(u"R", u"A");
  g.Link(u"R", u"B");
  g.Link(u"A", u"x");
  g.Link(u"B", u"X");
  AssemblyNodeMap map;
  {
    AssemblyGraphToList visitor;
    ASSERT_EQ(g[u"R"]->AcceptTopDown(&visitor), S_OK);
    ASSERT_EQ(visitor.GetMap(map), S_OK);
  }
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map.at(qo::vok::WString(u"X")), g[u"x"]);  // the first listed
  EXPECT_EQ(RefCount(g[u"x"]), 3u);
  EXPECT_EQ(RefCount(g[u"X"]), 2u);
}

class GraphUntie : public ::testing::TestWithParam<GraphLinks> {};

TEST_P(GraphUntie, ReleasesTheParentsOfReachableNodesOnly) {
  TestGraph g;
  g.Link(u"R", u"A");
  g.Link(u"R", u"B");
  g.Link(u"A", u"D");
  g.Link(u"B", u"D");
  g.Link(u"X", u"D");  // X lies outside the walk
  g.Link(u"W", u"X");
  EXPECT_EQ(RefCount(g[u"X"]), 3u);
  DeleteParentVisitor untie(GetParam());
  ASSERT_EQ(g[u"R"]->AcceptBottomUp(&untie), S_OK);
  for (const char16_t* n : {u"R", u"A", u"B", u"D"}) EXPECT_TRUE(g[n]->Parents().empty());
  EXPECT_EQ(RefCount(g[u"X"]), 2u);  // D's parent link is gone
  EXPECT_EQ(g[u"X"]->Parents().size(), 1u);
  EXPECT_EQ(g[u"X"]->Children().size(), 1u);
  // A second walk finds nothing left to release.
  ASSERT_EQ(g[u"R"]->AcceptBottomUp(&untie), S_OK);
  EXPECT_EQ(RefCount(g[u"A"]), 2u);
}

INSTANTIATE_TEST_SUITE_P(BothModes, GraphUntie,
                         ::testing::Values(GraphLinks::kChecked, GraphLinks::kBothSides));

}  // namespace

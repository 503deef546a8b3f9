/*
 * Pins down who holds whom around AssemblyNode: the assembly a node refers to, its own copy of the
 * identity, and its child and parent links. The helpers return objects with one reference for the
 * caller, and tests compare RefCount after a step to see which references it took or gave back.
 * Links are keyed by identity without regard to case, and a link owns one reference. Once a node
 * may be gone its pointer is no longer used; the count of the package it held shows whether it was
 * destroyed.
 */
#include "qo/deploy/endpoint/host/AssemblyNode.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "GraphTestSupport.h"
#include "qo/deploy/endpoint/host/AssemblyPackage.h"
#include "testing/CallerOwned.h"
#include "testing/Packages.h"
#include "testing/References.h"

namespace {

using host_test::Identity;
using host_test::NewNode;
using testing_support::NewPackage;
using testing_support::RefCount;
using testing_support::Take;
using qo::vok::WChar;
using qo::vok::WString;

// A package whose identity cannot be read.
class UnreadablePackage : public CAssemblyPackage {
 public:
  // Fails with a code other than the E_POINTER that Create is expected to return for this package,
  // so the test shows that Create does not pass the package's own error on.
  HRESULT GetIdentity(WChar** out) noexcept override {
    if (out != nullptr) *out = nullptr;
    return E_OUTOFMEMORY;
  }
};

IuxAssembly* NewUnreadablePackage() {
  CQOComObject<UnreadablePackage>* object = nullptr;
  EXPECT_EQ(CQOComObject<UnreadablePackage>::CreateInstance(&object), S_OK);
  // CreateInstance returns an object with no reference counted yet; this one belongs to the
  // caller, who must release it.
  object->AddRef();
  return object;
}

// A node without assembly, as the creator makes it before setting one.
AssemblyNode* NewBareNode() {
  // The concrete class is created directly, because AssemblyNode::Create refuses to make a node
  // without an assembly.
  CQOComObject<AssemblyNode>* node = nullptr;
  EXPECT_EQ(CQOComObject<AssemblyNode>::CreateInstance(&node), S_OK);
  node->AddRef();
  return node;
}

// ---------------------------------------------------------------------------
// Creation and the assembly

TEST(AssemblyNodeCreate, RefusedAssembliesLeaveNoNodeBehind) {
  IuxAssembly* empty = NewPackage(u"");
  IuxAssembly* unreadable = NewUnreadablePackage();
  struct Case {
    const char* what;
    IuxAssembly* assembly;
    HRESULT expected;
  };
  const Case cases[] = {
      {"null assembly", nullptr, E_POINTER},
      {"empty identity", empty, E_INVALIDARG},
      {"identity not readable", unreadable, E_POINTER},
  };
  for (const Case& c : cases) {
    // Starts as a non-null address, so that a null written on failure would be noticed.
    IUnknown* out = reinterpret_cast<IUnknown*>(&out);
    EXPECT_EQ(AssemblyNode::Create(c.assembly, &out), c.expected) << c.what;
    EXPECT_NE(out, nullptr) << c.what << ": out is not written";
    // The refused node held the assembly and gave it back when destroyed.
    if (c.assembly != nullptr) {
      EXPECT_EQ(RefCount(c.assembly), 1u) << c.what;
    }
  }
  // The out-pointer is checked before anything is made.
  IuxAssembly* fine = NewPackage(u"Fine");
  EXPECT_EQ(AssemblyNode::Create(fine, nullptr), E_POINTER);
  EXPECT_EQ(RefCount(fine), 1u);
  fine->Release();
  empty->Release();
  unreadable->Release();
}

TEST(AssemblyNodeCreate, NodeHoldsItsAssemblyAndTakesItsIdentity) {
  IuxAssembly* package = NewPackage(u"Motion.Core");
  IUnknown* unknown = nullptr;
  ASSERT_EQ(AssemblyNode::Create(package, &unknown), S_OK);
  AssemblyNode* node = static_cast<AssemblyNode*>(unknown);
  EXPECT_EQ(RefCount(node), 1u);
  // One reference is the test's, the other the node's.
  EXPECT_EQ(RefCount(package), 2u);
  EXPECT_EQ(Identity(node), u"Motion.Core");
  EXPECT_EQ(node->GetState(), qo::deploy::NodeState::kInstall);
  EXPECT_FALSE(node->IsVisited());
  EXPECT_TRUE(node->Children().empty());
  EXPECT_TRUE(node->Parents().empty());

  void* out = nullptr;
  ASSERT_EQ(node->GetAssembly(&out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(package));
  EXPECT_EQ(RefCount(package), 3u);
  // GetAssembly adds a reference for its caller; this gives it back.
  static_cast<IuxAssembly*>(out)->Release();

  // The node's own identity is a copy.
  ASSERT_EQ(package->SetIdentity(u"Renamed"), S_OK);
  EXPECT_EQ(Identity(node), u"Motion.Core");

  // IUnknown is its only interface.
  void* itf = nullptr;
  EXPECT_EQ(node->QueryInterface(IID_IUnknown, &itf), S_OK);
  EXPECT_EQ(itf, static_cast<void*>(node));
  // Gives back the reference that the successful QueryInterface added.
  node->Release();
  // itf still holds the node's address here, so the null check after it proves that a failed query
  // clears the pointer.
  EXPECT_EQ(node->QueryInterface(IID_IuxAssembly, &itf), E_NOINTERFACE);
  EXPECT_EQ(itf, nullptr);

  EXPECT_EQ(node->Release(), 0u);
  EXPECT_EQ(RefCount(package), 1u);
  package->Release();
}

TEST(AssemblyNodeAssembly, SetAssemblyReplacesOrRefuses) {
  IuxAssembly* first = NewPackage(u"First");
  IuxAssembly* second = NewPackage(u"Second");
  IuxAssembly* empty = NewPackage(u"");
  IUnknown* unknown = nullptr;
  ASSERT_EQ(AssemblyNode::Create(first, &unknown), S_OK);
  AssemblyNode* node = static_cast<AssemblyNode*>(unknown);

  // Null is refused before anything changes: the node keeps its first assembly.
  EXPECT_EQ(node->SetAssembly(nullptr), E_POINTER);
  EXPECT_EQ(RefCount(first), 2u);

  EXPECT_EQ(node->SetAssembly(second), S_OK);
  // Back to the test's own reference, as the node released the assembly it replaced.
  EXPECT_EQ(RefCount(first), 1u);
  EXPECT_EQ(RefCount(second), 2u);
  EXPECT_EQ(Identity(node), u"Second");

  // Refused for its identity, yet held; the identity stays.
  EXPECT_EQ(node->SetAssembly(empty), E_INVALIDARG);
  EXPECT_EQ(RefCount(second), 1u);
  EXPECT_EQ(RefCount(empty), 2u);
  EXPECT_EQ(Identity(node), u"Second");

  EXPECT_EQ(node->Release(), 0u);
  EXPECT_EQ(RefCount(empty), 1u);
  first->Release();
  second->Release();
  empty->Release();
}

TEST(AssemblyNodeAssembly, BareNode) {
  AssemblyNode* node = NewBareNode();
  void* out = &out;
  // Having no assembly is an error here, whereas the identity of the same node reads as an empty
  // string with S_OK.
  EXPECT_EQ(node->GetAssembly(&out), E_FAIL);
  WChar* id = nullptr;
  ASSERT_EQ(node->GetIdentity(&id), S_OK);
  EXPECT_EQ(Take(id), u"");
  EXPECT_EQ(node->GetIdentity(nullptr), E_POINTER);
  EXPECT_EQ(node->Release(), 0u);
}

// ---------------------------------------------------------------------------
// Fields

TEST(AssemblyNodeFields, IdentityRefusesNullAndEmpty) {
  AssemblyNode* node = NewNode(u"Keep");
  EXPECT_EQ(node->SetIdentity(nullptr), E_POINTER);
  EXPECT_EQ(node->SetIdentity(u""), E_INVALIDARG);
  // Neither refusal has touched the identity set earlier.
  EXPECT_EQ(Identity(node), u"Keep");
  EXPECT_EQ(node->SetIdentity(u"New"), S_OK);
  WChar* id = nullptr;
  ASSERT_EQ(node->GetIdentity(&id), S_OK);
  EXPECT_EQ(Take(id), u"New");
  node->Release();
}

TEST(AssemblyNodeFields, UpdatedSignatureIsSetOrNot) {
  AssemblyNode* node = NewNode(u"N");
  // Points at itself to have a recognisable non-null value; S_FALSE must leave the caller's
  // pointer as it was.
  WChar* sig = reinterpret_cast<WChar*>(&sig);
  WChar* const untouched = sig;
  EXPECT_EQ(node->GetUpdatedSignature(&sig), S_FALSE);
  EXPECT_EQ(sig, untouched);
  EXPECT_EQ(node->GetUpdatedSignature(nullptr), E_POINTER);
  EXPECT_EQ(node->SetUpdatedSignature(nullptr), E_POINTER);

  // An empty signature counts as set: it reads back as S_OK with an empty string, not as the
  // S_FALSE of a signature that was not set.
  ASSERT_EQ(node->SetUpdatedSignature(u""), S_OK);
  ASSERT_EQ(node->GetUpdatedSignature(&sig), S_OK);
  EXPECT_EQ(Take(sig), u"");

  ASSERT_EQ(node->SetUpdatedSignature(u"sha:01"), S_OK);
  ASSERT_EQ(node->GetUpdatedSignature(&sig), S_OK);
  EXPECT_EQ(Take(sig), u"sha:01");

  node->ClearUpdatedSignature();
  // sig still holds the pointer from the last read, so the marker is put back before the next
  // check.
  sig = untouched;
  EXPECT_EQ(node->GetUpdatedSignature(&sig), S_FALSE);
  EXPECT_EQ(sig, untouched);
  node->Release();
}

TEST(AssemblyNodeFields, StateAndVisitedMark) {
  AssemblyNode* node = NewNode(u"N");
  node->SetState(qo::deploy::NodeState::kUninstall);
  EXPECT_EQ(node->GetState(), qo::deploy::NodeState::kUninstall);
  node->SetVisited(true);
  EXPECT_TRUE(node->IsVisited());
  node->SetVisited(false);
  EXPECT_FALSE(node->IsVisited());
  node->Release();
}

// ---------------------------------------------------------------------------
// Links and their references

struct LinkOps {
  const char* side;
  // Pointers to members let one test body run for both directions, called as
  // (node->*side.add)(lib).
  HRESULT (AssemblyNode::*add)(AssemblyNode*);
  HRESULT (AssemblyNode::*remove)(AssemblyNode*);
  AssemblyLinkMap& (AssemblyNode::*map)();
};

// Tests that loop over this table require children and parents to behave alike; a difference
// between the two, such as what the destructor releases, needs a test of its own.
const LinkOps kSides[] = {
    {"children", &AssemblyNode::AddChild, &AssemblyNode::RemoveChild, &AssemblyNode::Children},
    {"parents", &AssemblyNode::AddParent, &AssemblyNode::RemoveParent, &AssemblyNode::Parents},
};

TEST(AssemblyNodeLinks, AddIgnoresCaseAndTakesOneReference) {
  for (const LinkOps& side : kSides) {
    SCOPED_TRACE(side.side);
    AssemblyNode* node = NewNode(u"App");
    AssemblyNode* lib = NewNode(u"Lib");
    AssemblyNode* other = NewNode(u"LIB");  // another node, same key
    EXPECT_EQ((node->*side.add)(nullptr), E_POINTER);
    EXPECT_EQ((node->*side.add)(lib), S_OK);
    // The test's reference and the link's. A repeated add returns S_FALSE and takes no further
    // one, even when it passes another node with the same key.
    EXPECT_EQ(RefCount(lib), 2u);
    EXPECT_EQ((node->*side.add)(lib), S_FALSE);
    EXPECT_EQ((node->*side.add)(other), S_FALSE);
    EXPECT_EQ(RefCount(lib), 2u);
    EXPECT_EQ(RefCount(other), 1u);
    AssemblyLinkMap& map = (node->*side.map)();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->get(), lib);
    EXPECT_EQ(map.find(WString(u"lIb")), map.begin());

    // Both maps are emptied here since the loop does not know which one it filled, and a node's
    // destructor leaves parent links alone. Without this, lib would keep a reference in the
    // parents round.
    node->ReleaseChildren();
    node->ReleaseParents();
    EXPECT_EQ(RefCount(lib), 1u);
    EXPECT_EQ(node->Release(), 0u);
    lib->Release();
    other->Release();
  }
}

TEST(AssemblyNodeLinks, RemoveReleasesTheNodeFiledUnderTheIdentity) {
  for (const LinkOps& side : kSides) {
    SCOPED_TRACE(side.side);
    AssemblyNode* node = NewNode(u"App");
    AssemblyNode* lib = NewNode(u"Lib");
    AssemblyNode* other = NewNode(u"LIB");
    AssemblyNode* stranger = NewNode(u"Stranger");
    ASSERT_EQ((node->*side.add)(lib), S_OK);

    EXPECT_EQ((node->*side.remove)(nullptr), E_POINTER);
    EXPECT_EQ((node->*side.remove)(stranger), S_FALSE);
    // Same identity, other node: the filed one goes.
    EXPECT_EQ((node->*side.remove)(other), S_OK);
    // lib loses the link's reference although other was passed in: the key decides, not the
    // pointer.
    EXPECT_EQ(RefCount(lib), 1u);
    EXPECT_EQ(RefCount(other), 1u);
    EXPECT_TRUE((node->*side.map)().empty());
    // The entry is already gone, so a second removal finds nothing and releases nothing.
    EXPECT_EQ((node->*side.remove)(lib), S_FALSE);

    for (AssemblyNode* n : {node, lib, other, stranger}) EXPECT_EQ(n->Release(), 0u);
  }
}

// Links move on whichever side of the change is shorter, and inserts use
// the room that removals at the front leave: whatever the order of adds and
// removes, the links stay in identity order, each held once.
TEST(AssemblyNodeLinks, StayInIdentityOrderWhateverTheOrderOfChanges) {
  struct Case {
    const char* what;
    std::string adds;     // letters, in the order added
    std::string removes;  // letters, in the order removed
    std::string readds;   // added again afterwards
  };
  // The first row leaves ABDEFGH: c is removed and not added again. The fourth leaves EFGHWXYZ,
  // eight links as before, with the new ones at the end although the room was freed at the front.
  const Case cases[] = {
      {"ascending, removed from the front", "abcdefgh", "abc", "ab"},
      {"descending, removed from the back", "hgfedcba", "hgf", "hg"},
      {"from the middle out", "dceafbgh", "edfc", "cfde"},
      {"front room reused at the back", "abcdefgh", "abcd", "xyzw"},
      {"everything, then again", "cab", "abc", "bca"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AssemblyNode* node = NewNode(u"Node");
    std::map<char, AssemblyNode*> others;
    // Makes the node for a letter at first use and returns the same one later, so a removal passes
    // the node that was added. 'c' becomes the identity "C". The map holds the test's reference to
    // it.
    auto other = [&others](char letter) {
      AssemblyNode*& n = others[letter];
      if (n == nullptr) n = NewNode(std::u16string(1, static_cast<char16_t>(u'A' + (letter - 'a'))).c_str());
      return n;
    };
    // A std::set keeps its letters sorted, which makes it the model for the order the links must
    // have.
    std::set<char> expected;
    for (char letter : c.adds) {
      ASSERT_EQ(node->AddChild(other(letter)), S_OK);
      expected.insert(letter);
    }
    for (char letter : c.removes) {
      ASSERT_EQ(node->RemoveChild(other(letter)), S_OK);
      expected.erase(letter);
    }
    for (char letter : c.readds) {
      ASSERT_EQ(node->AddChild(other(letter)), S_OK);
      expected.insert(letter);
    }
    std::u16string seen, wanted;
    for (const AssemblyNodePtr& child : node->Children()) seen += Identity(child.get());
    for (char letter : expected) wanted += static_cast<char16_t>(u'A' + (letter - 'a'));
    EXPECT_EQ(seen, wanted);
    for (const auto& entry : others) {
      // Two references while linked, the test's and the link's, and one otherwise. In the first
      // row c ends with one and a, removed and added again, with two.
      EXPECT_EQ(RefCount(entry.second), expected.count(entry.first) != 0 ? 2u : 1u) << entry.first;
    }
    // Releases the remaining child links too, so the nodes in others are left with the test's
    // reference and reach 0 below.
    EXPECT_EQ(node->Release(), 0u);
    for (const auto& entry : others) EXPECT_EQ(entry.second->Release(), 0u);
  }
}

TEST(AssemblyNodeLinks, RemovingTheLastHolderDestroysTheNodeCleanly) {
  IuxAssembly* package = NewPackage(u"Lib");
  IUnknown* unknown = nullptr;
  ASSERT_EQ(AssemblyNode::Create(package, &unknown), S_OK);
  AssemblyNode* lib = static_cast<AssemblyNode*>(unknown);
  AssemblyNode* app = NewNode(u"App");
  ASSERT_EQ(app->AddChild(lib), S_OK);
  lib->Release();  // the link is its only holder now
  // The identity used to find the entry belongs to the node that goes.
  EXPECT_EQ(app->RemoveChild(lib), S_OK);
  // lib points to a destroyed node by now, so the package is asked instead: its count drops to 1
  // when the node gives it back.
  EXPECT_EQ(RefCount(package), 1u);  // the node is gone
  EXPECT_TRUE(app->Children().empty());
  app->Release();
  package->Release();
}

TEST(AssemblyNodeLinks, FindChildAddsTheCallersReference) {
  AssemblyNode* app = NewNode(u"App");
  AssemblyNode* lib = NewNode(u"Lib");
  ASSERT_EQ(app->AddChild(lib), S_OK);
  AssemblyNode* found = nullptr;
  EXPECT_EQ(app->FindChild(WString(u"LIB"), nullptr), E_POINTER);
  EXPECT_EQ(app->FindChild(WString(u"Other"), &found), S_FALSE);
  EXPECT_EQ(found, nullptr);
  ASSERT_EQ(app->FindChild(WString(u"lib"), &found), S_OK);
  EXPECT_EQ(found, lib);
  // The test's reference, the link's and the one FindChild added for found.
  EXPECT_EQ(RefCount(lib), 3u);
  found->Release();
  EXPECT_EQ(app->Release(), 0u);
  EXPECT_EQ(lib->Release(), 0u);
}

// Children are released with the node; parent links are left to the graph's
// teardown, which releases them first.
TEST(AssemblyNodeLinks, DestroyingANodeReleasesItsChildrenOnly) {
  AssemblyNode* node = NewNode(u"M");
  AssemblyNode* child = NewNode(u"C");
  AssemblyNode* parent = NewNode(u"P");
  ASSERT_EQ(node->AddChild(child), S_OK);
  ASSERT_EQ(node->AddParent(parent), S_OK);
  EXPECT_EQ(node->Release(), 0u);
  EXPECT_EQ(RefCount(child), 1u);
  // The link's reference is still counted although the node is gone. The first parent->Release()
  // below gives it back in the node's place, and the one at the end is the test's own.
  EXPECT_EQ(RefCount(parent), 2u);
  parent->Release();
  EXPECT_EQ(child->Release(), 0u);
  EXPECT_EQ(parent->Release(), 0u);
}

TEST(AssemblyNodeLinks, ReleaseChildrenAndParentsEmptyTheirMaps) {
  AssemblyNode* node = NewNode(u"M");
  AssemblyNode* a = NewNode(u"a");
  AssemblyNode* b = NewNode(u"B");
  for (AssemblyNode* n : {a, b}) {
    ASSERT_EQ(node->AddChild(n), S_OK);
    ASSERT_EQ(node->AddParent(n), S_OK);
  }
  // One for the test, one as a child and one as a parent: the two maps count separately, even for
  // the same node.
  EXPECT_EQ(RefCount(a), 3u);
  node->ReleaseParents();
  EXPECT_TRUE(node->Parents().empty());
  // Releasing the parents leaves the children linked, so a has two references until the next step.
  EXPECT_EQ(node->Children().size(), 2u);
  EXPECT_EQ(RefCount(a), 2u);
  node->ReleaseChildren();
  EXPECT_TRUE(node->Children().empty());
  EXPECT_EQ(RefCount(a), 1u);
  EXPECT_EQ(RefCount(b), 1u);
  for (AssemblyNode* n : {node, a, b}) EXPECT_EQ(n->Release(), 0u);
}

// N and its parent P hold each other, and nothing else holds either: the
// release of P destroys P, whose destructor releases N, whose destructor then
// runs while N is still releasing its parents.
TEST(AssemblyNodeLinks, AReleaseCascadeThroughTheNodeItselfIsSafe) {
  // The packages outlive the nodes and are the means of seeing, at the end, that N, P and Q were
  // destroyed.
  IuxAssembly* packages[3] = {NewPackage(u"N"), NewPackage(u"P"), NewPackage(u"Q")};
  AssemblyNode* nodes[3];
  for (int i = 0; i < 3; ++i) {
    IUnknown* unknown = nullptr;
    ASSERT_EQ(AssemblyNode::Create(packages[i], &unknown), S_OK);
    nodes[i] = static_cast<AssemblyNode*>(unknown);
  }
  AssemblyNode* n = nodes[0];
  AssemblyNode* p = nodes[1];
  AssemblyNode* q = nodes[2];
  ASSERT_EQ(p->AddChild(n), S_OK);
  ASSERT_EQ(n->AddParent(p), S_OK);
  // Q gives ReleaseParents an entry still to release after P, at a point where N's destructor has
  // already run.
  ASSERT_EQ(n->AddParent(q), S_OK);  // after P in key order
  // After these three releases N is held by P's child link, and P and Q by N's parent links.
  n->Release();
  p->Release();
  q->Release();
  // n, p and q must not be used after this call; the packages tell the rest.
  n->ReleaseParents();  // N is destroyed inside
  for (IuxAssembly* package : packages) {
    EXPECT_EQ(RefCount(package), 1u);
    package->Release();
  }
}

TEST(AssemblyNodeLinks, TearingALinkedGraphDownFreesEveryNode) {
  // R -> A, B; A -> C; B -> C; C -> D
  const char16_t* names[] = {u"R", u"A", u"B", u"C", u"D"};
  IuxAssembly* packages[5];
  AssemblyNode* nodes[5];
  for (int i = 0; i < 5; ++i) {
    packages[i] = NewPackage(names[i]);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(AssemblyNode::Create(packages[i], &unknown), S_OK);
    nodes[i] = static_cast<AssemblyNode*>(unknown);
  }
  // Pairs of parent and child as indexes into nodes: {1, 3} is A -> C. C is reached by two paths,
  // so it must survive until both A and B are gone.
  const int edges[][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}};
  for (const auto& e : edges) {
    ASSERT_EQ(nodes[e[0]]->AddChild(nodes[e[1]]), S_OK);
    ASSERT_EQ(nodes[e[1]]->AddParent(nodes[e[0]]), S_OK);
  }
  // The root keeps the test's reference; the others live on through their links.
  for (int i = 1; i < 5; ++i) nodes[i]->Release();  // the graph holds them

  // Parent and child hold each other, so the parent links have to go first, while the child links
  // still keep the nodes alive for the walk. ReleaseChildren on the root then frees A and B, the
  // second of them frees C, and C frees D.
  DeleteParentVisitor untie;
  EXPECT_EQ(nodes[0]->AcceptBottomUp(&untie), S_OK);
  nodes[0]->ReleaseChildren();
  for (int i = 1; i < 5; ++i) EXPECT_EQ(RefCount(packages[i]), 1u) << "node " << i << " left";
  // Reaching 0 shows that A and B no longer hold the root through their parent links.
  EXPECT_EQ(nodes[0]->Release(), 0u);
  for (IuxAssembly* package : packages) EXPECT_EQ(package->Release(), 0u);
}

}  // namespace

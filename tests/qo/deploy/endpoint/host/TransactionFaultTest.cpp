// Transactions driven into failures: a link whose second side cannot be
// entered, a rebuild that runs out of memory, a restore that cannot be
// made, and a sweep that fails every allocation of a deploy and an undeploy
// transaction in turn, each through the foundation's allocator and through
// operator new. After each failure the graph must be the one a new lock
// would build, and the next transaction must send what it would have sent.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EndPointTestSupport.h"
#include "testing/FailingNew.h"
#include "NetworkTestSupport.h"
#include "qo/vok/osdep/Allocation.h"
#include "testing/CallerOwned.h"

namespace {

using endpoint_test::DeployAll;
using endpoint_test::EndPointRef;
using endpoint_test::Narrow;
using endpoint_test::Packages;
using endpoint_test::ScriptedEndPoint;
using Strings = std::vector<std::string>;

// The graph a lock builds from a deployed map, in the form of Describe: each
// node with the deployed nodes it depends on and those that depend on it,
// the root above every node nothing depends on.
std::string LockGraph(const AssemblyNodeMap& deployed, const std::string& rootName = "Rig") {
  std::map<std::string, std::set<std::string>> children, parents;
  for (const auto& e : deployed) {
    const std::string id = Narrow(e.first.c_str());
    children[id];
    parents[id];
  }
  for (const auto& e : deployed) {
    qo::vok::ComPtr<IuxAssembly> a;
    e.second->GetAssembly(a.out());
    qo::vok::WChar** list = nullptr;
    uint32_t count = 0;
    a->GetDependencies(&list, &count);
    for (const std::u16string& d : testing_support::TakeList(list, count)) {
      children[Narrow(e.first.c_str())].insert(Narrow(d));
      parents[Narrow(d)].insert(Narrow(e.first.c_str()));
    }
  }
  std::set<std::string> top;
  for (auto& p : parents) {
    if (p.second.empty()) {
      p.second.insert(rootName);
      top.insert(p.first);
    }
  }
  auto join = [](const std::set<std::string>& s) {
    std::string out;
    for (const std::string& x : s) out += (out.empty() ? "" : ",") + x;
    return out;
  };
  std::string out;
  for (const auto& c : children) out += c.first + ">" + join(c.second) + "<" + join(parents[c.first]) + " ";
  return out + "^>" + join(top) + "<";
}

// Which allocator the sweep fails.
enum class Heap { kFoundation, kOperatorNew };

void Arm(Heap heap, unsigned n) {
  if (heap == Heap::kFoundation) {
    qo::vok::osdep::SetAllocationFailures(n, 1);
  } else {
    failing_new::FailAfter(n);
  }
}

// Whether the armed failure happened.
bool Disarm(Heap heap) {
  if (heap == Heap::kFoundation) {
    const bool fired = qo::vok::osdep::AllocationFailuresLeft() == 0;
    qo::vok::osdep::SetAllocationFailures(0, 0);
    return fired;
  }
  return failing_new::Disarm();
}

const char* Name(Heap heap) { return heap == Heap::kFoundation ? "foundation" : "operator new"; }

// ---------------------------------------------------------------------------

TEST(LinkFault, AParentSideThatCannotBeEnteredLeavesNoLink) {
  EndPointRef ep(ScriptedEndPoint::New());
  Packages pk;
  IUnknown* u = nullptr;
  ASSERT_EQ(AssemblyNode::Create(pk("P"), &u), S_OK);
  AssemblyNode* p = static_cast<AssemblyNode*>(u);
  ASSERT_EQ(AssemblyNode::Create(pk("D"), &u), S_OK);
  AssemblyNode* d = static_cast<AssemblyNode*>(u);
  // The cycle check's table, then the child entry, then the parent entry.
  // Success means a link on both sides, failure no link at all.
  unsigned n = 0;
  for (;; ++n) {
    HRESULT hr = S_OK;
    failing_new::FailAfter(n);
    try {
      hr = ep->LinkDependency(p, d);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;  // the cycle check's own table: nothing linked yet
    }
    const bool fired = failing_new::Disarm();
    const size_t links = hr == S_OK ? 1u : 0u;
    if (hr != S_OK) {
      EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
    }
    EXPECT_EQ(p->Children().size(), links) << n;
    EXPECT_EQ(d->Parents().size(), links) << n;
    p->RemoveChild(d);
    d->RemoveParent(p);
    if (!fired) break;
  }
  EXPECT_GE(n, 2u);
  p->ReleaseParents();
  d->ReleaseParents();
  p->ReleaseChildren();
  p->Release();
  d->Release();
}

// A rebuild that runs out of memory anywhere leaves the graph as it was.
TEST(RebuildFault, ARebuildIsAllOrNothing) {
  Packages pk;
  EndPointRef ep(ScriptedEndPoint::New());
  ep->LockTarget();
  for (IuxAssembly* p : {pk("A", "B C"), pk("B", "C"), pk("C"), pk("D")}) {
    ASSERT_EQ(ep->AddItemToDeploy(p, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  }
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  DeployAll(ep.ep);
  ASSERT_EQ(ep->EndDeployTransaction(nullptr), S_OK);
  const std::string built = ep->Graph();
  ASSERT_EQ(built, LockGraph(ep->m_deployed));
  for (Heap heap : {Heap::kFoundation, Heap::kOperatorNew}) {
    for (unsigned n = 0;; ++n) {
      // A graph that differs from the deployed map: D hangs elsewhere.
      AssemblyNode* c = ep->m_deployed.find(u"C")->second.get();
      AssemblyNode* d = ep->m_deployed.find(u"D")->second.get();
      ep->m_root->RemoveChild(d);
      d->RemoveParent(ep->m_root.get());
      ASSERT_EQ(ep->LinkDependency(c, d), S_OK);
      const std::string changed = ep->Graph();
      Arm(heap, n);
      const HRESULT hr = ep->RebuildGraph();
      const bool fired = Disarm(heap);
      if (hr == S_OK) {
        EXPECT_EQ(ep->Graph(), built) << Name(heap) << " " << n;
      } else {
        EXPECT_EQ(hr, VEXO_E_COMMIT_FAILED);
        EXPECT_EQ(ep->Graph(), changed) << Name(heap) << " " << n;
        ASSERT_EQ(ep->RebuildGraph(), S_OK);
      }
      if (!fired) break;
    }
  }
}

// A restore that cannot rebuild the graph (here: a deployed package that its
// owner changed to need something never deployed) takes the endpoint out of
// service instead of going on with a graph that has lost every link.
TEST(RestoreFault, ARestoreThatFailsUnlocksTheEndPoint) {
  Packages pk;
  EndPointRef ep(ScriptedEndPoint::New());
  ep->LockTarget();
  IuxAssembly* a = pk("A", "B");
  for (IuxAssembly* p : {a, pk("B")}) ASSERT_EQ(ep->AddItemToDeploy(p, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  DeployAll(ep.ep);
  ASSERT_EQ(ep->EndDeployTransaction(nullptr), S_OK);

  ASSERT_EQ(a->AddDependency(u"Gone"), S_OK);
  ep->itemResult["C"] = E_FAIL;
  ASSERT_EQ(ep->AddItemToDeploy(pk("C"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  HRESULT hr = S_OK;
  endpoint_test::NextItem(ep.ep, &hr);
  EXPECT_EQ(hr, VEXO_E_COMMIT_FAILED);
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kUnlocked);
  EXPECT_EQ(ep->Deployed(), "");
  EXPECT_EQ(ep->Graph(), "^><");
  EXPECT_EQ(ep->AddItemToDeploy(pk("D"), VEXO_DEPLOY_STATE_DEPLOY), VEXO_E_WRONG_STATE);
}

// A top-level node that gains a dependent leaves the root, as a new lock
// would have it; so whether a later update that drops the dependency
// uninstalls it no longer depends on a lock in between.
TEST(CommitGraph, ANodeThatGainsADependentLeavesTheRoot) {
  Packages pk;
  EndPointRef ep(ScriptedEndPoint::New());
  ep->LockTarget();
  auto run = [&](std::vector<IuxAssembly*> packages) {
    for (IuxAssembly* p : packages) EXPECT_EQ(ep->AddItemToDeploy(p, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
    EXPECT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
    Strings items = DeployAll(ep.ep);
    EXPECT_EQ(ep->EndDeployTransaction(nullptr), S_OK);
    return items;
  };
  run({pk("B")});
  run({pk("A", "B")});
  EXPECT_EQ(ep->Graph(), "A>B<Rig B><A ^>A<");
  EXPECT_EQ(ep->Graph(), LockGraph(ep->m_deployed));
  EXPECT_EQ(run({pk("A")}), (Strings{"uninstalled B", "updated A"}));
  EXPECT_EQ(ep->Deployed(), "A");
}

// ---------------------------------------------------------------------------
// The sweep over the base's deploy transaction.

struct Outcome {
  Strings calls;
  std::string registry;
  std::string deployed;
  bool operator==(const Outcome& o) const {
    return calls == o.calls && registry == o.registry && deployed == o.deployed;
  }
};

// Every item of an open deploy transaction, until none is left or one
// fails, without allocating on the test's side; whether one failed.
bool RunItems(IuxAssemblyHostEndPoint* ep) {
  for (;;) {
    _currentItemStatus status = VEXO_ITEM_STATUS_INSTALLED;
    const HRESULT hr = ep->DeployNextItem(&status, nullptr, nullptr);
    if (hr == VEXO_E_NO_MORE_DEPLOY_ITEMS) return false;
    if (hr != S_OK) return true;
  }
}

// Runs a transaction as a caller does: it stops at the first failure and
// ends what is open. Whether any step reported a failure (S_FALSE from a
// transaction step is one: the code is in its status).
bool DeployAsACaller(ScriptedEndPoint* ep, const std::vector<IuxAssembly*>& packages,
                     const std::vector<_deployState>& states) {
  bool failed = false;
  for (size_t i = 0; i < packages.size() && !failed; ++i) {
    failed = ep->AddItemToDeploy(packages[i], states[i]) < 0;
  }
  if (!failed) failed = ep->BeginDeployTransaction(nullptr, nullptr) != S_OK;
  if (!failed && ep->State() == qo::deploy::EndPointState::kDeployOpen) failed = RunItems(ep);
  if (ep->State() != qo::deploy::EndPointState::kLocked || !ep->m_added.empty()) {
    if (ep->EndDeployTransaction(nullptr) != S_OK) failed = true;
  }
  return failed;
}

class DeploySweep : public testing::Test {
 protected:
  // A locked endpoint with A (needs B), B and D deployed.
  ScriptedEndPoint* Deployed(Packages& pk) {
    ScriptedEndPoint* ep = ScriptedEndPoint::New();
    ep->LockTarget();
    EXPECT_FALSE(DeployAsACaller(ep, {pk("A", "B"), pk("B"), pk("D")}, Deploy(3)));
    ep->calls.clear();
    return ep;
  }
  static std::vector<_deployState> Deploy(size_t n) {
    return std::vector<_deployState>(n, VEXO_DEPLOY_STATE_DEPLOY);
  }
  // A no longer needs B (B goes), C is new and needs D, E is recorded.
  static std::vector<IuxAssembly*> FirstPackages(Packages& pk) { return {pk("A"), pk("C", "D"), pk("E")}; }
  static bool First(ScriptedEndPoint* ep, const std::vector<IuxAssembly*>& packages) {
    static const std::vector<_deployState> states = {
        VEXO_DEPLOY_STATE_DEPLOY, VEXO_DEPLOY_STATE_DEPLOY, VEXO_DEPLOY_STATE_RECORD};
    return DeployAsACaller(ep, packages, states);
  }
  // The ordinary transaction after it: F is new.
  Outcome Next(ScriptedEndPoint* ep, Packages& pk) {
    ep->calls.clear();
    ep->registryXml.clear();
    EXPECT_FALSE(DeployAsACaller(ep, {pk("F", "D")}, Deploy(1)));
    return Outcome{ep->calls, ep->registryXml, ep->Deployed()};
  }
};

TEST_F(DeploySweep, EveryAllocationOfADeployTransactionMayFail) {
  Outcome without, with;
  std::string deployedWithout, deployedWith;
  {
    Packages pk;
    EndPointRef ep(Deployed(pk));
    deployedWithout = ep->Deployed();
    without = Next(ep.ep, pk);
  }
  {
    Packages pk;
    EndPointRef ep(Deployed(pk));
    ASSERT_FALSE(First(ep.ep, FirstPackages(pk)));
    deployedWith = ep->Deployed();
    with = Next(ep.ep, pk);
  }
  ASSERT_NE(deployedWithout, deployedWith);

  for (Heap heap : {Heap::kFoundation, Heap::kOperatorNew}) {
    unsigned n = 0;
    for (;; ++n) {
      const size_t live = AssemblyNode::LiveCount();
      Packages pk;
      ScriptedEndPoint* ep = Deployed(pk);
      const std::vector<IuxAssembly*> packages = FirstPackages(pk);
      Arm(heap, n);
      const bool failed = First(ep, packages);
      const bool fired = Disarm(heap);
      const std::string at = std::string(Name(heap)) + " allocation " + std::to_string(n);
      EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kLocked) << at;
      EXPECT_EQ(ep->Graph(), LockGraph(ep->m_deployed)) << at;
      const std::string deployed = ep->Deployed();
      if (failed) {
        EXPECT_TRUE(deployed == deployedWithout || deployed == deployedWith) << at << ": " << deployed;
      } else {
        EXPECT_EQ(deployed, deployedWith) << at;
      }
      const Outcome next = Next(ep, pk);
      EXPECT_TRUE(next == (deployed == deployedWith ? with : without)) << at;
      EXPECT_EQ(ep->Release(), 0u) << at;
      // Nodes left holding each other through their links outlive it.
      EXPECT_EQ(AssemblyNode::LiveCount(), live) << at;
      if (!fired) break;
    }
    EXPECT_GT(n, 10u) << Name(heap);
  }
}

// ---------------------------------------------------------------------------
// The sweep over the network endpoint's deploy and undeploy transactions.

using network_test::Asm;
using network_test::NetworkTest;
using network_test::Probe;

class NetworkSweep : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    target.registry = fake_protocol::FakeTarget::RegistryOf(Asm("A", "B") + Asm("B") + Asm("D"));
  }

  // What the target received: kind and identity of each send, and the
  // registries it was given.
  std::string Received(size_t from) const {
    std::string out;
    for (size_t i = from; i < seam.sent.size(); ++i) {
      out += std::to_string(seam.sent[i].kind) + ":" + seam.sent[i].identity() + " ";
    }
    return out;
  }

  // The undeploy of A (and with it B) as a caller runs it.
  static bool Undeploy(Probe* p) {
    if (p->AddItemToUndeploy(u"A", nullptr) < 0) {
      p->EndUndeployTransaction(nullptr);
      return true;
    }
    uint32_t count = 0;
    if (p->BeginUndeployTransaction(&count, nullptr) != S_OK) return true;
    bool failed = false;
    for (uint32_t i = 0; i < count && !failed; ++i) {
      failed = p->UndeployNextItem(nullptr, nullptr, nullptr) != S_OK;
    }
    if (p->EndUndeployTransaction(nullptr) != S_OK) failed = true;
    return failed;
  }

  static bool Deploy(Probe* p, const std::vector<IuxAssembly*>& packages) {
    bool failed = false;
    for (IuxAssembly* a : packages) {
      if (!failed) failed = p->AddItemToDeploy(a, VEXO_DEPLOY_STATE_DEPLOY) < 0;
    }
    if (!failed) failed = p->BeginDeployTransaction(nullptr, nullptr) != S_OK;
    if (!failed && p->m_state == qo::deploy::EndPointState::kDeployOpen) failed = RunItems(p);
    if (p->m_state != qo::deploy::EndPointState::kLocked || !p->m_added.empty()) {
      if (p->EndDeployTransaction(nullptr) != S_OK) failed = true;
    }
    return failed;
  }

  // The ordinary transaction after it.
  std::string Next(Probe* p, Packages& pk) {
    const size_t from = seam.sent.size();
    const size_t registries = target.registries.size();
    EXPECT_EQ(p->AddItemToDeploy(pk("F", "D"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
    EXPECT_EQ(p->BeginDeployTransaction(nullptr, nullptr), S_OK);
    DeployAll(p);
    EXPECT_EQ(p->EndDeployTransaction(nullptr), S_OK);
    std::string out = Received(from);
    if (target.registries.size() > registries) out += target.registries.back().second;
    return out;
  }

  // transaction(endpoint, packages made beforehand)
  void Sweep(const std::function<bool(Probe*, const std::vector<IuxAssembly*>&)>& transaction) {
    std::map<std::string, std::string> nextFor;  // deployed -> what the next sends
    std::string deployedWith;
    for (int committed = 0; committed < 2; ++committed) {
      Packages pk;
      Probe* p = Probe::New();
      ASSERT_EQ(p->LockTarget(), S_OK);
      if (committed != 0) {
        ASSERT_FALSE(transaction(p, {pk("A"), pk("C", "D")}));
        deployedWith = p->Deployed();
      }
      const std::string deployed = p->Deployed();
      nextFor[deployed] = Next(p, pk);
      EXPECT_EQ(p->Release(), 0u);
    }
    ASSERT_EQ(nextFor.size(), 2u);

    for (Heap heap : {Heap::kFoundation, Heap::kOperatorNew}) {
      unsigned n = 0;
      for (;; ++n) {
        const size_t live = AssemblyNode::LiveCount();
        Packages pk;
        Probe* p = Probe::New();
        ASSERT_EQ(p->LockTarget(), S_OK);
        const std::vector<IuxAssembly*> packages = {pk("A"), pk("C", "D")};
        Arm(heap, n);
        const bool failed = transaction(p, packages);
        const bool fired = Disarm(heap);
        const std::string at = std::string(Name(heap)) + " allocation " + std::to_string(n);
        EXPECT_EQ(p->m_state, qo::deploy::EndPointState::kLocked) << at;
        EXPECT_EQ(p->Graph(), LockGraph(p->m_deployed)) << at;
        const std::string deployed = p->Deployed();
        if (!failed) {
          EXPECT_EQ(deployed, deployedWith) << at;
        }
        auto expected = nextFor.find(deployed);
        if (expected == nextFor.end()) {
          ADD_FAILURE() << at << ": deployed " << deployed;
        } else {
          EXPECT_EQ(Next(p, pk), expected->second) << at;
        }
        EXPECT_EQ(p->Release(), 0u) << at;
        EXPECT_EQ(AssemblyNode::LiveCount(), live) << at;
        if (!fired) break;
      }
      EXPECT_GT(n, 10u) << Name(heap);
    }
  }
};

TEST_F(NetworkSweep, EveryAllocationOfADeployTransactionMayFail) {
  Sweep([](Probe* p, const std::vector<IuxAssembly*>& packages) { return Deploy(p, packages); });
}

TEST_F(NetworkSweep, EveryAllocationOfAnUndeployTransactionMayFail) {
  Sweep([](Probe* p, const std::vector<IuxAssembly*>&) { return Undeploy(p); });
}

// Undeploying B from under A takes B out of A's dependencies; when the commit
// fails A gets it back. Where it cannot, the endpoint leaves service rather
// than go on with A short of a dependency that the target still holds.
TEST_F(NetworkSweep, AFailedUndeployCommitGivesEveryDependencyBackOrLeavesService) {
  for (Heap heap : {Heap::kFoundation, Heap::kOperatorNew}) {
    bool left = false;
    unsigned n = 0;
    for (;; ++n) {
      const size_t live = AssemblyNode::LiveCount();
      Probe* p = Probe::New();
      ASSERT_EQ(p->LockTarget(), S_OK);
      ASSERT_EQ(p->AddItemToUndeploy(u"B", u"A"), S_OK);
      ASSERT_EQ(p->BeginUndeployTransaction(nullptr, nullptr), S_OK);
      ASSERT_EQ(p->UndeployNextItem(nullptr, nullptr, nullptr), S_OK);
      const auto commit = static_cast<uint32_t>(qo::deploy::TargetCommand::kCommitTransaction);
      target.kindResult[commit] = E_FAIL;
      Arm(heap, n);
      const HRESULT hr = p->EndUndeployTransaction(nullptr);
      const bool fired = Disarm(heap);
      target.kindResult.clear();
      const std::string at = std::string(Name(heap)) + " allocation " + std::to_string(n);
      EXPECT_LT(hr, 0) << at;
      if (p->m_state == qo::deploy::EndPointState::kUnlocked) {
        left = true;
        EXPECT_FALSE(target.locked) << at;
        EXPECT_EQ(p->Deployed(), "") << at;
      } else {
        EXPECT_EQ(p->m_state, qo::deploy::EndPointState::kLocked) << at;
        EXPECT_EQ(p->Dependencies(u"A"), "B") << at;
        EXPECT_EQ(p->Graph(), LockGraph(p->m_deployed)) << at;
      }
      EXPECT_EQ(p->Release(), 0u) << at;
      EXPECT_EQ(AssemblyNode::LiveCount(), live) << at;
      if (!fired) break;
    }
    EXPECT_TRUE(left) << Name(heap);
  }
}

}  // namespace

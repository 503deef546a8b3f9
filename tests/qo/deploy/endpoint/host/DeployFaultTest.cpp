// Failures that once corrupted the graph or leaked, each kept from coming
// back: the restore after a failed transaction, orphans that the caller
// deploys, nodes that lost every parent, the endpoint's own references, and
// the cost of the cycle check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EndPointTestSupport.h"
#include "testing/References.h"

namespace {

using endpoint_test::DeployAll;
using endpoint_test::EndPointRef;
using endpoint_test::Packages;
using endpoint_test::ScriptedEndPoint;
using testing_support::RefCount;
using Strings = std::vector<std::string>;

class DeployFault : public testing::Test {
 protected:
  DeployFault() : ep(ScriptedEndPoint::New()) { EXPECT_EQ(ep->LockTarget(), S_OK); }

  Strings Run(const std::vector<IuxAssembly*>& packages, HRESULT end = S_OK,
              _deployState state = VEXO_DEPLOY_STATE_DEPLOY) {
    for (IuxAssembly* p : packages) EXPECT_EQ(ep->AddItemToDeploy(p, state), S_OK);
    EXPECT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
    Strings items = DeployAll(ep.ep);
    EXPECT_EQ(ep->EndDeployTransaction(nullptr), end);
    ep->calls.clear();
    return items;
  }

  Packages pk;
  EndPointRef ep;
};

// The replacement of A shares A's identity; restoring the graph before it
// let go of B left B linked to A on one side only, and the next
// transaction took B for an orphan and uninstalled it.
TEST_F(DeployFault, AFailedUpdateLeavesItsDependencyLinkedBothWays) {
  Run({pk("A", "B"), pk("B")});
  const std::string before = ep->Graph();
  ASSERT_EQ(before, "A>B<Rig B><A ^>A<");

  ep->itemResult["A"] = E_FAIL;
  EXPECT_EQ(Run({pk("A", "B")}), (Strings{"updated A failed"}));
  EXPECT_EQ(ep->Graph(), before);

  ep->itemResult.clear();
  EXPECT_EQ(Run({pk("C")}), (Strings{"installed C"}));
  EXPECT_EQ(ep->Deployed(), "A B C");
  EXPECT_EQ(endpoint_test::AssemblyIdentities(ep->registryXml), (Strings{"A", "B", "C"}));
}

TEST_F(DeployFault, AnAbortedUpdateAndAFailedBeginRestoreTheSameWay) {
  Run({pk("A", "B"), pk("B")});
  const std::string before = ep->Graph();

  ep->itemResult["A"] = E_ABORT;
  EXPECT_EQ(Run({pk("A", "B")}), (Strings{"updated A failed"}));
  EXPECT_EQ(ep->Graph(), before);

  ep->beginResult = E_FAIL;
  ASSERT_EQ(ep->AddItemToDeploy(pk("A", "B"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  EXPECT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), E_FAIL);
  EXPECT_EQ(ep->Graph(), before);

  ep->beginResult = S_OK;
  ep->itemResult.clear();
  EXPECT_EQ(Run({pk("C")}), (Strings{"installed C"}));
  EXPECT_EQ(ep->Deployed(), "A B C");
}

TEST_F(DeployFault, AFailedCommitLeavesDependenciesLinkedBothWays) {
  Run({pk("A", "B"), pk("B")});
  const std::string before = ep->Graph();
  ep->commitResult = E_FAIL;
  Run({pk("A", "B")}, VEXO_E_COMMIT_FAILED);
  EXPECT_EQ(ep->Graph(), before);
  ep->commitResult = S_OK;
  EXPECT_EQ(Run({pk("C")}), (Strings{"installed C"}));
  EXPECT_EQ(ep->Deployed(), "A B C");
}

// A target operation that throws ends the commit like a failed one: the
// previous deployment comes back and nothing is leaked.
TEST_F(DeployFault, AnExceptionInTheCommitKeepsThePreviousDeployment) {
  Run({pk("A", "B"), pk("B")});
  const std::string before = ep->Graph();
  ep->registryThrows = true;
  Run({pk("A"), pk("C", "A")}, E_OUTOFMEMORY);
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kLocked);
  EXPECT_EQ(ep->Graph(), before);
  ep->registryThrows = false;
  EXPECT_EQ(Run({pk("C", "B")}), (Strings{"installed C"}));
  EXPECT_EQ(ep->Deployed(), "A B C");
}

// X needs Y needs N. X is updated without dependencies and N is updated too:
// Y loses its last dependent, but N is the caller's and must stay.
TEST_F(DeployFault, AnOrphanNeverTakesAPackageOfTheTransaction) {
  Run({pk("X", "Y"), pk("Y", "N"), pk("N")});
  EXPECT_EQ(Run({pk("X"), pk("N")}), (Strings{"uninstalled Y", "updated N", "updated X"}));
  EXPECT_EQ(ep->Deployed(), "N X");
  EXPECT_EQ(ep->Graph(), "N><Rig X><Rig ^>N,X<");
}

// A recorded package whose deployed node lost every parent in the same
// transaction hangs under the root, so the registry keeps it.
TEST_F(DeployFault, ARecordedPackageWithoutParentsStaysInTheRegistry) {
  Run({pk("X", "Y"), pk("Y")});
  ASSERT_EQ(ep->AddItemToDeploy(pk("X"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->AddItemToDeploy(pk("Y"), VEXO_DEPLOY_STATE_RECORD), S_OK);
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  EXPECT_EQ(DeployAll(ep.ep), (Strings{"updated X", "updated Y"}));
  EXPECT_EQ(ep->EndDeployTransaction(nullptr), S_OK);
  EXPECT_EQ(ep->calls, (Strings{"begin", "update X", "registry", "signatures", "commit"}));
  EXPECT_EQ(ep->Deployed(), "X Y");
  EXPECT_EQ(endpoint_test::AssemblyIdentities(ep->registryXml), (Strings{"X", "Y"}));
}

// Positions are indexes into lists that are rebuilt and grow: a long
// transaction after a short one runs every item once, in order.
TEST_F(DeployFault, PositionsSurviveListsThatGrow) {
  Run({pk("first")});
  std::vector<IuxAssembly*> chain;
  Strings expected;
  for (int i = 0; i < 40; ++i) {
    const std::string id = "p" + std::to_string(100 + i);
    chain.push_back(pk(id, i == 0 ? "first" : "p" + std::to_string(99 + i)));
    expected.push_back("installed " + id);
  }
  EXPECT_EQ(Run(chain), expected);
  EXPECT_EQ(Run({pk("last", "p139")}), (Strings{"installed last"}));
}

// Every reference the endpoint takes goes back when it is released, also in
// the middle of a transaction.
TEST(DeployReferences, TheEndPointReleasesEverythingItHolds) {
  Packages pk;
  IuxAssembly* a = pk("A", "B");
  IuxAssembly* b = pk("B");
  IuxAssembly* c = pk("C", "A");
  for (int stop = 0; stop < 4; ++stop) {
    ScriptedEndPoint* ep = ScriptedEndPoint::New();
    ASSERT_NE(ep, nullptr);
    ep->LockTarget();
    ASSERT_EQ(ep->AddItemToDeploy(a, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
    ASSERT_EQ(ep->AddItemToDeploy(b, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
    if (stop >= 1) {
      ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
      EXPECT_EQ(endpoint_test::NextItem(ep), "installed B");
    }
    if (stop >= 2) {
      EXPECT_EQ(endpoint_test::NextItem(ep), "installed A");
      EXPECT_EQ(ep->EndDeployTransaction(nullptr), S_OK);
      ASSERT_EQ(ep->AddItemToDeploy(c, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
      ASSERT_EQ(ep->AddItemToDeploy(pk("A"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
    }
    if (stop >= 3) {
      ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
      EXPECT_EQ(endpoint_test::NextItem(ep), "uninstalled B");
    }
    EXPECT_EQ(ep->Release(), 0u) << "stop " << stop;
    EXPECT_EQ(RefCount(a), 1u) << "stop " << stop;
    EXPECT_EQ(RefCount(b), 1u) << "stop " << stop;
    EXPECT_EQ(RefCount(c), 1u) << "stop " << stop;
  }
}

TEST(DeployReferences, AnEndPointWithoutRootIsSafeToUseAndRelease) {
  CQOComObject<ScriptedEndPoint>* p = nullptr;
  ASSERT_EQ(CQOComObject<ScriptedEndPoint>::CreateInstance(&p), S_OK);
  p->AddRef();
  // The root refuses an empty identity; the endpoint stays unlocked.
  EXPECT_EQ(p->Init(u""), E_INVALIDARG);
  EXPECT_EQ(p->m_root.get(), nullptr);
  EXPECT_EQ(p->CheckLock(), S_FALSE);
  EXPECT_EQ(p->DeployNextItem(nullptr, nullptr, nullptr), VEXO_E_NO_TRANSACTION);
  EXPECT_EQ(p->EndDeployTransaction(nullptr), VEXO_E_NO_TRANSACTION);
  EXPECT_EQ(p->Release(), 0u);
}

// Stacked diamonds: each node reachable from the bottom along 2^n paths.
TEST(DeployCost, TheCycleCheckAsksEachAncestorOnce) {
  EndPointRef ep(ScriptedEndPoint::New());
  ep->LockTarget();
  Packages pk;
  const int levels = 60;
  std::vector<IuxAssembly*> packages;
  packages.push_back(pk("n000"));
  for (int i = 1; i <= levels; ++i) {
    const std::string below = "n" + std::to_string(1000 + i - 1).substr(1);
    const std::string at = std::to_string(1000 + i).substr(1);
    packages.push_back(pk("l" + at, below));
    packages.push_back(pk("r" + at, below));
    packages.push_back(pk("n" + at, "l" + at + " r" + at));
  }
  for (IuxAssembly* p : packages) ASSERT_EQ(ep->AddItemToDeploy(p, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  uint32_t count = 0;
  ASSERT_EQ(ep->BeginDeployTransaction(&count, nullptr), S_OK);
  EXPECT_EQ(count, packages.size());
  EXPECT_EQ(endpoint_test::NextItem(ep.ep), "installed n000");
  // A link from the bottom to the top would close a cycle through every path.
  AssemblyNode* bottom = ep->m_added.find(u"n000")->second.get();
  AssemblyNode* top = ep->m_added.find(u"n060")->second.get();
  EXPECT_TRUE(ep->IsAncestor(bottom, top->IdentityRef()));
  EXPECT_FALSE(ep->IsAncestor(bottom, qo::vok::WString(u"absent")));
  EXPECT_EQ(ep->LinkDependency(bottom, top), E_FAIL);
  EXPECT_EQ(ep->EndDeployTransaction(nullptr), S_OK);
}

}  // namespace

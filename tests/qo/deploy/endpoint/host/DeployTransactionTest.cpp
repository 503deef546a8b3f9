// The deploy transaction of the endpoint base over a scripted target: the
// order of the work, skipped items, refusals at Begin, failed and aborted
// items, the commit, and transactions that follow one another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EndPointTestSupport.h"

namespace {

using endpoint_test::DeployAll;
using endpoint_test::EndPointRef;
using endpoint_test::NextItem;
using endpoint_test::Packages;
using endpoint_test::ScriptedEndPoint;
using Strings = std::vector<std::string>;

// Each test gets its own endpoint, already locked. That is also the state a finished or refused
// transaction goes back to, which is why the tests compare with kLocked afterwards.
class DeployTransaction : public testing::Test {
 protected:
  DeployTransaction() : ep(ScriptedEndPoint::New()) {
    EXPECT_EQ(ep->LockTarget(), S_OK);
  }

  void Add(IuxAssembly* p, _deployState s = VEXO_DEPLOY_STATE_DEPLOY) {
    EXPECT_EQ(ep->AddItemToDeploy(p, s), S_OK);
  }

  // A whole transaction: Begin, every item, End; the items as reported.
  Strings Run(HRESULT* end = nullptr) {
    uint32_t count = 0;
    EXPECT_EQ(ep->BeginDeployTransaction(&count, nullptr), S_OK);
    Strings items = DeployAll(ep.ep);
    // Begin's count covers the removals the endpoint adds itself, not just the added packages. It
    // matches only when every item runs, so tests with a failing item call Begin and DeployAll
    // themselves.
    EXPECT_EQ(count, items.size());
    const HRESULT hr = ep->EndDeployTransaction(nullptr);
    // Without a place for the result, End has to succeed; a test that expects a failed commit
    // passes one.
    if (end != nullptr) {
      *end = hr;
    } else {
      EXPECT_EQ(hr, S_OK);
    }
    return items;
  }

  // Deploys "A depends on B" and B, and forgets the calls.
  void DeployAOnB() {
    Add(pk("A", "B"));
    Add(pk("B"));
    Run();
    // Later comparisons of the calls then see the second transaction alone.
    ep->calls.clear();
  }

  // Declared before the endpoint, so it is destroyed after it and the packages outlive the
  // endpoint's use of them.
  Packages pk;
  EndPointRef ep;
};

TEST_F(DeployTransaction, DependenciesComeFirstAndTheCommitRecordsThem) {
  Add(pk("A", "B"));
  Add(pk("B"));
  uint32_t count = 0;
  int32_t status = 7;
  ASSERT_EQ(ep->BeginDeployTransaction(&count, &status), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kDeployOpen);
  EXPECT_EQ(ep->DeployList(), (Strings{"B", "A"}));
  EXPECT_EQ(DeployAll(ep.ep), (Strings{"installed B", "installed A"}));
  EXPECT_EQ(ep->EndDeployTransaction(nullptr), S_OK);
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kLocked);
  EXPECT_EQ(ep->calls, (Strings{"begin", "install B", "install A", "registry", "signatures", "commit"}));
  EXPECT_EQ(ep->Deployed(), "A B");
  // Each entry reads node>children<parents, and ^ is the root's own entry, shown as Rig where it
  // is a parent. B hangs under A alone, so the root's only child is A.
  EXPECT_EQ(ep->Graph(), "A>B<Rig B><A ^>A<");
}

TEST_F(DeployTransaction, DiamondAndIdentityOrder) {
  // R needs a and B, both need D: D first, then a before B (case ignored).
  Add(pk("R", "a B"));
  Add(pk("B", "D"));
  Add(pk("a", "D"));
  Add(pk("D"));
  EXPECT_EQ(Run(), (Strings{"installed D", "installed a", "installed B", "installed R"}));
  // The entries stand in byte order, which puts a after ^, while the links inside an entry ignore
  // case, which gives a,B.
  EXPECT_EQ(ep->Graph(), "B>D<R D><a,B R>a,B<Rig ^>R< a>D<R");
}

TEST_F(DeployTransaction, AnUpdateThatDropsADependencyUninstallsItFirst) {
  DeployAOnB();
  // The new A names no dependency, so B loses its only dependent. The endpoint plans the removal
  // itself: one package is added, two items run.
  Add(pk("A"));
  EXPECT_EQ(Run(), (Strings{"uninstalled B", "updated A"}));
  EXPECT_EQ(ep->calls, (Strings{"begin", "uninstall B", "update A", "registry", "signatures", "commit"}));
  EXPECT_EQ(ep->Deployed(), "A");
  EXPECT_EQ(ep->Graph(), "A><Rig ^>A<");
  EXPECT_EQ(endpoint_test::AssemblyIdentities(ep->registryXml), (Strings{"A"}));
}

TEST_F(DeployTransaction, RemovalsRunDependentsFirst) {
  // A needs B needs C; A is updated without dependencies: B goes before C.
  Add(pk("A", "B"));
  Add(pk("B", "C"));
  Add(pk("C"));
  Run();
  Add(pk("A"));
  // C is orphaned only because B goes: B was its one dependent. One added package thus becomes
  // three items.
  EXPECT_EQ(Run(), (Strings{"uninstalled B", "uninstalled C", "updated A"}));
  EXPECT_EQ(ep->Deployed(), "A");
}

TEST_F(DeployTransaction, SkippedItemsAreReportedWithoutTargetCalls) {
  DeployAOnB();
  // Handler GUID_NULL: installed without a call. Deploy state 1: recorded
  // (installed when new, updated when deployed), never sent.
  Add(pk("N", "", GUID_NULL));
  Add(pk("R"), VEXO_DEPLOY_STATE_RECORD);
  Add(pk("B"), VEXO_DEPLOY_STATE_RECORD);
  // None of the three depends on another, so identity order decides and not the order of adding,
  // which was N, R, B. A was not added and is not reported.
  EXPECT_EQ(Run(), (Strings{"updated B", "installed N", "installed R"}));
  EXPECT_EQ(ep->calls, (Strings{"begin", "registry", "signatures", "commit"}));
  EXPECT_EQ(ep->Deployed(), "A B N R");
  // An item that was never sent to the target is still part of the deployment and of the registry.
  EXPECT_EQ(endpoint_test::AssemblyIdentities(ep->registryXml), (Strings{"A", "B", "N", "R"}));
}

TEST_F(DeployTransaction, UnchangedItemsTakeNoPart) {
  DeployAOnB();
  Add(pk("A"), VEXO_DEPLOY_STATE_UNCHANGED);
  // Starting at 99 tells a zero written by Begin from a count left untouched.
  uint32_t count = 99;
  EXPECT_EQ(ep->BeginDeployTransaction(&count, nullptr), S_OK);
  EXPECT_EQ(count, 0u);
  // Begin succeeds with nothing to do but opens no transaction, so there is nothing to step
  // through or to end.
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kLocked);
  EXPECT_EQ(ep->calls, Strings{});
  EXPECT_EQ(NextItem(ep.ep), "none");
  EXPECT_EQ(ep->DeployNextItem(nullptr, nullptr, nullptr), VEXO_E_NO_TRANSACTION);
  // The added map stays until an End drops it.
  uint32_t added = 0;
  EXPECT_EQ(ep->GetItemsAddedForDeploy(nullptr, &added), S_OK);
  EXPECT_EQ(added, 1u);
  // This End is refused for want of a transaction and still empties the added map, from 1 to 0.
  EXPECT_EQ(ep->EndDeployTransaction(nullptr), VEXO_E_NO_TRANSACTION);
  EXPECT_EQ(ep->GetItemsAddedForDeploy(nullptr, &added), S_OK);
  EXPECT_EQ(added, 0u);
  // Unchanged needs a deployed identity.
  EXPECT_EQ(ep->AddItemToDeploy(pk("Z"), VEXO_DEPLOY_STATE_UNCHANGED), E_INVALIDARG);
}

TEST_F(DeployTransaction, UnchangedDependencyIsTheDeployedNode) {
  DeployAOnB();
  Add(pk("B"), VEXO_DEPLOY_STATE_UNCHANGED);
  Add(pk("C", "B"));
  EXPECT_EQ(Run(), (Strings{"installed C"}));
  // B is neither reported nor replaced; its parents grow from A to A,C.
  EXPECT_EQ(ep->Graph(), "A>B<Rig B><A,C C>B<Rig ^>A,C<");
}

TEST_F(DeployTransaction, BeginRefusesAMissingDependencyAndLeavesTheGraph) {
  DeployAOnB();
  const std::string before = ep->Graph();
  // B is deployed, but Missing is neither deployed nor added. One unresolved name refuses the
  // whole transaction, including the update of A, which would pass by itself.
  Add(pk("C", "B Missing"));
  Add(pk("A", "B"));
  uint32_t count = 99;
  EXPECT_EQ(ep->BeginDeployTransaction(&count, nullptr), VEXO_E_MISSING_DEPENDENCY);
  // A refused Begin does not write the count, unlike one that finds nothing to do.
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kLocked);
  EXPECT_EQ(ep->calls, Strings{});
  EXPECT_EQ(ep->Graph(), before);
  EXPECT_EQ(ep->Deployed(), "A B");
  // The refusal has already dropped the added packages, without an End; the caller must add them
  // again.
  uint32_t added = 99;
  EXPECT_EQ(ep->GetItemsAddedForDeploy(nullptr, &added), S_OK);
  EXPECT_EQ(added, 0u);
}

TEST_F(DeployTransaction, BeginRefusesCyclesAndLeavesTheGraph) {
  DeployAOnB();
  const std::string before = ep->Graph();
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> packages;
  };
  // A needs B from the start. The second row therefore closes A>B>A, and the third A>B>M>A,
  // through links that are partly deployed and partly new.
  const Case cases[] = {
      {"two new packages", {{"X", "Y"}, {"Y", "X"}}},
      {"an update of a dependency that needs its dependent", {{"B", "A"}}},
      {"a new package between the two", {{"B", "M"}, {"M", "A"}}},
  };
  for (const Case& c : cases) {
    // The rows share one endpoint, so this relies on each refused Begin dropping its packages;
    // leftovers would mix into the next row.
    for (const auto& p : c.packages) Add(pk(p.first, p.second));
    EXPECT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), E_FAIL) << c.what;
    EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kLocked) << c.what;
    EXPECT_EQ(ep->Graph(), before) << c.what;
  }
  // Cycles are found before the target hears of the transaction: not even the begin command was
  // sent.
  EXPECT_EQ(ep->calls, Strings{});
  // Still deploys as before.
  Add(pk("C", "A"));
  EXPECT_EQ(Run(), (Strings{"installed C"}));
}

TEST_F(DeployTransaction, AFailedBeginCommandRestoresEverything) {
  DeployAOnB();
  const std::string before = ep->Graph();
  ep->beginResult = static_cast<HRESULT>(0x80DF000A);
  // This update would orphan B and change the graph, so an equal graph afterwards shows that
  // nothing of the plan remains.
  Add(pk("A"));
  EXPECT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), static_cast<HRESULT>(0x80DF000A));
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kLocked);
  EXPECT_EQ(ep->Graph(), before);
  EXPECT_EQ(ep->DeployList(), Strings{});
}

TEST_F(DeployTransaction, AFailedItemRestoresTheGraphAndEndSendsNothing) {
  DeployAOnB();
  const std::string before = ep->Graph();
  ep->itemResult["C"] = E_FAIL;
  Add(pk("C", "A"));
  Add(pk("D", "C"));
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  // D needs C and is never tried, because the first failure ends the run.
  EXPECT_EQ(DeployAll(ep.ep), (Strings{"installed C failed"}));
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kDeployFailed);
  // The graph is back as soon as the item fails, before End is called.
  EXPECT_EQ(ep->Graph(), before);
  EXPECT_EQ(ep->DeployNextItem(nullptr, nullptr, nullptr), VEXO_E_NO_TRANSACTION);
  // The failure was reported with the item, so End only returns the endpoint to kLocked. The
  // target gets neither an end nor a commit command.
  EXPECT_EQ(ep->EndDeployTransaction(nullptr), S_OK);
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kLocked);
  EXPECT_EQ(ep->calls, (Strings{"begin", "install C"}));
  EXPECT_EQ(ep->Deployed(), "A B");
}

TEST_F(DeployTransaction, SFalseFromAnItemIsAFailure) {
  // S_FALSE counts as success for the SUCCEEDED macro, so the sign of an item's result is not
  // enough to judge it.
  ep->itemResult["A"] = S_FALSE;
  Add(pk("A"));
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  EXPECT_EQ(DeployAll(ep.ep), (Strings{"installed A failed"}));
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kDeployFailed);
}

TEST_F(DeployTransaction, AnAbortedItemEndsWithoutCommit) {
  DeployAOnB();
  const std::string before = ep->Graph();
  ep->itemResult["A"] = E_ABORT;
  Add(pk("A", "B C"));
  Add(pk("C"));
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  // C runs first because the new A needs it. Its install succeeded, yet the deployed set below
  // stays A B, since nothing was committed.
  EXPECT_EQ(DeployAll(ep.ep), (Strings{"installed C", "updated A failed"}));
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kDeployAborted);
  EXPECT_EQ(ep->Graph(), before);
  // After an abort, unlike after a failed item, End does send the end command, and the target's
  // answer to it becomes End's own result.
  ep->endResult = static_cast<HRESULT>(0x80DF0019);
  EXPECT_EQ(ep->EndDeployTransaction(nullptr), static_cast<HRESULT>(0x80DF0019));
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kLocked);
  EXPECT_EQ(ep->calls, (Strings{"begin", "install C", "update A", "end"}));
  EXPECT_EQ(ep->Deployed(), "A B");
  EXPECT_EQ(ep->Graph(), before);
}

TEST_F(DeployTransaction, EndWithItemsLeftDoesNotCommit) {
  DeployAOnB();
  const std::string before = ep->Graph();
  Add(pk("C", "A"));
  Add(pk("D", "C"));
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  EXPECT_EQ(NextItem(ep.ep), "installed C");
  // D is still waiting, so End closes the transaction with the end command and skips registry,
  // signatures and commit. S_OK here does not mean that C was recorded.
  EXPECT_EQ(ep->EndDeployTransaction(nullptr), S_OK);
  EXPECT_EQ(ep->calls, (Strings{"begin", "install C", "end"}));
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kLocked);
  EXPECT_EQ(ep->Graph(), before);
}

TEST_F(DeployTransaction, NoItemLeftWritesNeitherStatusNorName) {
  Add(pk("A"));
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  EXPECT_EQ(NextItem(ep.ep), "installed A");
  // A was installed, so a status written by the call below would differ from this one.
  _currentItemStatus status = VEXO_ITEM_STATUS_UNINSTALLED;
  qo::vok::WChar* name = nullptr;
  EXPECT_EQ(ep->DeployNextItem(&status, &name, nullptr), VEXO_E_NO_MORE_DEPLOY_ITEMS);
  EXPECT_EQ(status, VEXO_ITEM_STATUS_UNINSTALLED);
  EXPECT_EQ(name, nullptr);
  // Running out of items does not close the transaction; the commit still waits for End.
  EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kDeployOpen);
}

TEST_F(DeployTransaction, TheItemNameIsThePackageNameOrItsIdentity) {
  IuxAssembly* named = pk("lib.a");
  ASSERT_EQ(named->SetName(u"Library A"), S_OK);
  Add(named);
  Add(pk("lib.b"));
  EXPECT_EQ(Run(), (Strings{"installed Library A", "installed lib.b"}));
}

TEST_F(DeployTransaction, TheCommitSendsTheRegistryAsTheRootPackage) {
  Add(pk("A"));
  Run();
  EXPECT_EQ(ep->registryIdentity, u"Rig");
  EXPECT_EQ(ep->registryXml,
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
            "<MasterRegistry Name=\"Rig\" Version=\"2\">\n"
            "\t<Assembly Identity=\"A\" HandlerID=\"{11111111-2222-3333-4444-555555555555}\" />\n"
            "</MasterRegistry>\n");
  // The resource is the registry only while it is being sent.
  IuxAssembly* root = nullptr;
  // GetAssembly hands out a reference, which the test gives back at the end.
  ASSERT_EQ(ep->m_root->GetAssembly(reinterpret_cast<void**>(&root)), S_OK);
  uint32_t size = 99;
  EXPECT_EQ(root->GetResource(nullptr, &size), S_OK);
  EXPECT_EQ(size, 0u);
  root->Release();
}

TEST_F(DeployTransaction, AFailedCommitKeepsThePreviousDeployment) {
  DeployAOnB();
  const std::string before = ep->Graph();
  struct Case {
    const char* what;
    HRESULT registry;
    int32_t registryStatus;
    HRESULT signatures;
    HRESULT commit;
    HRESULT expected;
  };
  // A failed commit command is reported as VEXO_E_COMMIT_FAILED, while failure codes from the
  // registry and signature steps pass through. For a registry answer of S_FALSE the status
  // decides: 0x80DF000A is returned as it is, and 0 becomes E_FAIL.
  const Case cases[] = {
      {"commit command", S_OK, 0, S_OK, E_FAIL, VEXO_E_COMMIT_FAILED},
      {"registry refused", S_FALSE, static_cast<int32_t>(0x80DF000A), S_OK, S_OK,
       static_cast<HRESULT>(0x80DF000A)},
      // S_FALSE means failed: without a failure code it still must not pass.
      {"registry refused without code", S_FALSE, 0, S_OK, S_OK, E_FAIL},
      {"registry failed", E_OUTOFMEMORY, 0, S_OK, S_OK, E_OUTOFMEMORY},
      {"signatures", S_OK, 0, E_ABORT, S_OK, E_ABORT},
  };
  for (const Case& c : cases) {
    ep->registryResult = c.registry;
    ep->registryStatus = c.registryStatus;
    ep->signaturesResult = c.signatures;
    ep->commitResult = c.commit;
    Add(pk("A", "B"));
    Add(pk("C", "B"));
    HRESULT end = S_OK;
    // Every item succeeds in each row and only the commit fails. C must be reported as installed
    // each time; updated would mean that an earlier row had left it deployed.
    EXPECT_EQ(Run(&end), (Strings{"updated A", "installed C"})) << c.what;
    EXPECT_EQ(end, c.expected) << c.what;
    EXPECT_EQ(ep->State(), qo::deploy::EndPointState::kLocked) << c.what;
    EXPECT_EQ(ep->Deployed(), "A B") << c.what;
    EXPECT_EQ(ep->Graph(), before) << c.what;
  }
  // The endpoint goes on from the old deployment.
  ep->registryResult = S_OK;
  // The last row leaves the signature step failing, so the results are set back before the
  // transaction that has to succeed.
  ep->signaturesResult = S_OK;
  ep->commitResult = S_OK;
  Add(pk("C", "B"));
  EXPECT_EQ(Run(), (Strings{"installed C"}));
  EXPECT_EQ(ep->Deployed(), "A B C");
}

}  // namespace

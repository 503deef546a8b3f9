// The network endpoint's items: the kinds they are sent with, the master
// registry's kind, deployed assemblies and their upload, the undeploy
// transaction and the updated signatures given back at commit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetworkTestSupport.h"
#include "qo/vok/osdep/Allocation.h"
#include "testing/CallerOwned.h"

using fake_protocol::Answer;
using fake_protocol::SameGuid;
using fake_protocol::SignatureList;
using network_test::Asm;
using network_test::NetworkTest;

namespace {

// A package with this handler is uploaded and undeployed without any message to the target.
const GUID kNullHandler = GUID_NULL;

HRESULT kBusyCode() { return VEXO_E_BUSY; }

std::vector<std::string> Identities(const fake_protocol::Seam& seam, uint32_t kind) {
  std::vector<std::string> ids;
  for (const auto& s : seam.sent) {
    if (s.kind == kind) ids.push_back(s.identity());
  }
  return ids;
}

// Deploys the packages in one transaction and commits it.
HRESULT DeployAll(network_test::Probe* ep, const std::vector<IuxAssembly*>& packages) {
  // The packages are recorded first, since the begin works out the transaction's items from them.
  for (IuxAssembly* p : packages) {
    const HRESULT hr = ep->AddItemToDeploy(p, VEXO_DEPLOY_STATE_DEPLOY);
    if (hr != S_OK) return hr;
  }
  // The number of items comes from the begin, not from packages.size(): an update of A that no
  // longer needs B, together with a new N, makes three items out of two packages.
  uint32_t count = 0;
  HRESULT hr = ep->BeginDeployTransaction(&count, nullptr);
  if (hr != S_OK) return hr;
  for (uint32_t i = 0; i < count; ++i) {
    hr = ep->DeployNextItem(nullptr, nullptr, nullptr);
    // S_FALSE, the result of a failed item, stops here as well, and the transaction is then left
    // open for the caller to end.
    if (hr != S_OK) return hr;
  }
  return ep->EndDeployTransaction(nullptr);
}

TEST_F(NetworkTest, ItemsTravelWithTheirKindsAndTheTransactionId) {
  // The second argument of Asm names the dependencies, so A needs B.
  Lock(Asm("A", "B") + Asm("B"));
  // Update A so that it no longer needs B; install N.
  ASSERT_EQ(DeployAll(ep, {packages("A"), packages("N")}), S_OK);
  // Traced: 4 opens the transaction, 1 removes B, which nothing needs any more, 2 updates A, 0
  // installs N, the second 2 carries the registry and 5 commits.
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{4, 1, 2, 0, 2, 5}));
  EXPECT_EQ(Identities(seam, 1), (std::vector<std::string>{"B"}));
  EXPECT_EQ(Identities(seam, 0), (std::vector<std::string>{"N"}));
  for (const auto& s : seam.sent) EXPECT_TRUE(SameGuid(s.transactionId, target.transaction)) << s.kind;
  ASSERT_EQ(target.registries.size(), 1u);
  EXPECT_EQ(target.registries[0].first, 2u);
  // The registry sent is the state after the transaction: N is in it and B is gone.
  EXPECT_NE(target.registries[0].second.find("Identity=\"N\""), std::string::npos);
  EXPECT_EQ(target.registries[0].second.find("Identity=\"B\""), std::string::npos);
  EXPECT_EQ(ep->Deployed(), "A N");
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, AFailedOrCancelledItemFailsTheTransaction) {
  Lock("");
  // The key is the message kind and the identity: "0 X" fails the install of X.
  target.itemResult["0 X"] = VEXO_E_TIMEOUT;
  ASSERT_EQ(ep->AddItemToDeploy(packages("X"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  int32_t status = 0;
  // An item that fails at the target gives S_FALSE, and the cause comes through status.
  EXPECT_EQ(ep->DeployNextItem(nullptr, nullptr, &status), S_FALSE);
  EXPECT_EQ(status, VEXO_E_TIMEOUT);
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kDeployFailed);
  EXPECT_EQ(ep->EndDeployTransaction(nullptr), S_OK);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

// A target without a registry gets it as an install once; every later
// commit under the same lock updates it. A commit that failed installed
// nothing, so the next one installs again.
TEST_F(NetworkTest, TheRegistryIsInstalledOnceThenUpdated) {
  target.hasRegistry = false;
  ASSERT_EQ(ep->LockTarget(), S_OK);
  // Refusing kind 5 lets the items and the registry through and fails only the commit.
  target.kindResult[5] = E_FAIL;
  EXPECT_EQ(DeployAll(ep, {packages("A")}), VEXO_E_COMMIT_FAILED);
  target.kindResult.clear();
  EXPECT_EQ(DeployAll(ep, {packages("A")}), S_OK);
  EXPECT_EQ(DeployAll(ep, {packages("B")}), S_OK);
  // The refused commit had sent its registry already, so the three entries are the failed install,
  // the repeated install and the update.
  ASSERT_EQ(target.registries.size(), 3u);
  EXPECT_EQ(target.registries[0].first, 0u);
  EXPECT_EQ(target.registries[1].first, 0u);
  EXPECT_EQ(target.registries[2].first, 2u);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, CommitGivesBackTheUpdatedSignaturesOfItsItems) {
  target.signatures = SignatureList({{"a", "sa"}, {"bc", "sb"}, {"Z", "sz"}});
  Lock(Asm("a") + Asm("bc") + Asm("Z"));
  ASSERT_EQ(DeployAll(ep, {packages("a"), packages("bc")}), S_OK);
  // The two items and the registry go as 2, then 14 asks the target to drop the signatures, and
  // that must come before the commit 5.
  ASSERT_EQ(Kinds(), (std::vector<uint32_t>{4, 2, 2, 2, 14, 5}));
  const fake_protocol::Sent& remove = seam.sent[4];
  EXPECT_EQ(remove.resource, (std::vector<uint8_t>{0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x61,
                                                   0x02, 0x00, 0x00, 0x00, 0x62, 0x63}));
  EXPECT_TRUE(SameGuid(remove.handler, fake_protocol::kUtilityHandler));
  // Of the three signatures those of a and bc are dropped, so 3 - 2 = 1 remains, that of Z, which
  // took no part.
  EXPECT_EQ(ep->m_updatedSignatures.size(), 1u);
  EXPECT_EQ(ep->NodeSignature(u"a"), "(unset)");

  // A refused removal fails the commit and keeps the list.
  target.kindResult[14] = E_FAIL;
  seam.sent.clear();
  // The target's own code comes back here, while a refused kind 5 is reported as
  // VEXO_E_COMMIT_FAILED.
  EXPECT_EQ(DeployAll(ep, {packages("Z")}), E_FAIL);
  // No 5 follows the refused 14: the commit is never asked for.
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{4, 2, 2, 14}));
  EXPECT_EQ(ep->m_updatedSignatures.size(), 1u);
  EXPECT_EQ(ep->Deployed(), "a bc Z");
  target.kindResult.clear();
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

// The target drops updated signatures when the transaction commits: one
// that does not commit keeps them there, so the endpoint keeps them too and
// asks again in the next transaction.
TEST_F(NetworkTest, ARefusedCommitKeepsTheSignaturesToDropForTheNextTransaction) {
  target.signatures = SignatureList({{"a", "sa"}});
  Lock(Asm("a"));
  target.kindResult[5] = E_FAIL;
  EXPECT_EQ(DeployAll(ep, {packages("a")}), VEXO_E_COMMIT_FAILED);
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{4, 2, 2, 14, 5}));
  EXPECT_EQ(ep->Deployed(), "a");
  // The target accepted the 14, but the entry may only go once the 5 has succeeded as well.
  EXPECT_EQ(ep->m_updatedSignatures.size(), 1u);
  target.kindResult.clear();
  seam.sent.clear();
  ASSERT_EQ(DeployAll(ep, {packages("a")}), S_OK);
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{4, 2, 2, 14, 5}));
  EXPECT_EQ(ep->m_updatedSignatures.size(), 0u);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, DeployedAssembliesComeFromTheGraphWithoutTraffic) {
  // A non-null filler: the null check further down then proves that the call wrote the pointer. It
  // must never be used as an assembly.
  IuxAssembly* out = reinterpret_cast<IuxAssembly*>(&seam);
  EXPECT_EQ(ep->GetDeployedAssembly(u"A", &out), VEXO_E_NO_TRANSACTION);
  Lock(Asm("A", "B", " Name=\"Axis\" Owner=\"me\" Version=\"1.2\" DestinationPath=\"/c/x\"") + Asm("B"));
  EXPECT_EQ(ep->GetDeployedAssembly(nullptr, &out), E_POINTER);
  // An unknown identity is no error: S_FALSE and a null pointer.
  EXPECT_EQ(ep->GetDeployedAssembly(u"Nope", &out), S_FALSE);
  EXPECT_EQ(out, nullptr);
  // The registry says A and the lookup says a: identities are found ignoring case.
  ASSERT_EQ(ep->GetDeployedAssembly(u"a", &out), S_OK);
  qo::vok::WChar* text = nullptr;
  ASSERT_EQ(out->GetName(&text), S_OK);
  EXPECT_EQ(testing_support::Take(text), u"Axis");
  ASSERT_EQ(out->GetDestinationPath(&text), S_OK);
  EXPECT_EQ(testing_support::Take(text), u"/c/x");
  qo::vok::WChar** deps = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(out->GetDependencies(&deps, &count), S_OK);
  EXPECT_EQ(testing_support::TakeList(deps, count), (std::vector<std::u16string>{u"B"}));
  uint8_t* data = nullptr;
  ASSERT_EQ(out->GetResource(&data, &count), S_OK);
  // The registry holds no resource bytes, so the size is 0; Upload is the call that fetches them.
  EXPECT_EQ(count, 0u);
  out->Release();

  IuxAssembly** all = nullptr;
  ASSERT_EQ(ep->GetAllDeployedAssemblies(&all, &count), S_OK);
  ASSERT_EQ(count, 2u);
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(all[i]->GetIdentity(&text), S_OK);
    EXPECT_EQ(testing_support::Take(text), i == 0 ? u"A" : u"B");
    // Each element carries a reference of the caller's, to be released before the array is freed.
    all[i]->Release();
  }
  std::free(all);
  EXPECT_TRUE(seam.sent.empty());
  ASSERT_EQ(ep->UnlockTarget(), S_OK);

  target.hasRegistry = false;
  ASSERT_EQ(ep->LockTarget(), S_OK);
  // Both outputs start with filler values, so that an empty target must be seen to set them to
  // null and 0.
  all = reinterpret_cast<IuxAssembly**>(&seam);
  count = 5;
  ASSERT_EQ(ep->GetAllDeployedAssemblies(&all, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(all, nullptr);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, UploadAsksTheTargetForTheResource) {
  IuxAssembly* out = nullptr;
  EXPECT_EQ(ep->Upload(u"A", &out, nullptr), VEXO_E_WRONG_STATE);
  target.stored["A"] = {7, 8, 9};
  Lock(Asm("A") + Asm("N", "", "") + Asm("Bad"));
  // A null handler is not the target's to answer.
  {
    IuxAssembly* p = nullptr;
    ASSERT_EQ(ep->GetDeployedAssembly(u"N", &p), S_OK);
    p->Release();
    // The assert above has shown that N is deployed, so the iterator is used without a check. The
    // handler is changed on the package of the graph's own node, which is what Upload goes by.
    auto it = ep->m_deployed.find(u"N");
    qo::vok::ComPtr<IuxAssembly> a;
    it->second->GetAssembly(a.out());
    a->SetHandlerId(kNullHandler);
  }
  EXPECT_EQ(ep->Upload(nullptr, &out, nullptr), E_POINTER);
  EXPECT_EQ(ep->Upload(u"A", nullptr, nullptr), E_POINTER);

  ASSERT_EQ(ep->Upload(u"A", &out, nullptr), S_OK);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(out->GetResource(&data, &size), S_OK);
  EXPECT_EQ(testing_support::TakeBlock(data, size), (std::vector<uint8_t>{7, 8, 9}));
  out->Release();
  ASSERT_EQ(seam.sent.size(), 1u);
  EXPECT_EQ(seam.sent[0].kind, 3u);
  EXPECT_EQ(seam.sent[0].identity(), "A");

  seam.sent.clear();
  ASSERT_EQ(ep->Upload(u"N", &out, nullptr), S_OK);
  out->Release();
  EXPECT_TRUE(seam.sent.empty());

  out = reinterpret_cast<IuxAssembly*>(&seam);
  EXPECT_EQ(ep->Upload(u"Gone", &out, nullptr), VEXO_E_CANNOT_UPLOAD);
  EXPECT_EQ(out, nullptr);
  // A refused query gives the package without its resource.
  out = reinterpret_cast<IuxAssembly*>(&seam);
  int32_t status = 0;
  // Bad is in the registry but not in target.stored, so the target has nothing to send; S_FALSE
  // marks the incomplete result and status holds the cause.
  EXPECT_EQ(ep->Upload(u"Bad", &out, &status), S_FALSE);
  EXPECT_EQ(status, VEXO_E_CANNOT_UPLOAD);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out, reinterpret_cast<IuxAssembly*>(&seam));
  qo::vok::WChar* identity = nullptr;
  ASSERT_EQ(out->GetIdentity(&identity), S_OK);
  EXPECT_EQ(testing_support::Take(identity), u"Bad");
  size = 99;
  // A null data pointer asks for the size alone; 99 must become 0.
  EXPECT_EQ(out->GetResource(nullptr, &size), S_OK);
  EXPECT_EQ(size, 0u);
  out->Release();
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, UploadAllReturnsWhatArrivedWithTheFirstFailure) {
  target.stored["A"] = {1};
  target.stored["C"] = {3};
  Lock(Asm("A") + Asm("B") + Asm("C"));
  IuxAssembly** all = nullptr;
  uint32_t count = 0;
  int32_t status = 0;
  EXPECT_EQ(ep->UploadAll(nullptr, &count, nullptr), E_POINTER);
  // B has no stored resource. It is left out, the upload goes on to C, and the failure comes
  // through status.
  ASSERT_EQ(ep->UploadAll(&all, &count, &status), S_FALSE);
  EXPECT_EQ(status, VEXO_E_CANNOT_UPLOAD);
  ASSERT_EQ(count, 2u);
  qo::vok::WChar* text = nullptr;
  // C at index 1 shows that B leaves no gap in the array.
  ASSERT_EQ(all[1]->GetIdentity(&text), S_OK);
  EXPECT_EQ(testing_support::Take(text), u"C");
  for (uint32_t i = 0; i < count; ++i) all[i]->Release();
  std::free(all);

  // Nothing arrives: no array and a count of 0.
  target.stored.clear();
  all = reinterpret_cast<IuxAssembly**>(&seam);
  count = 9;
  EXPECT_EQ(ep->UploadAll(&all, &count, &status), S_FALSE);
  EXPECT_EQ(all, nullptr);
  EXPECT_EQ(count, 0u);

  // In the upload transaction too.
  target.stored["A"] = {1};
  target.stored["B"] = {2};
  target.stored["C"] = {3};
  ASSERT_EQ(ep->BeginUploadTransaction(nullptr), S_OK);
  ASSERT_EQ(ep->UploadAll(&all, &count, &status), S_OK);
  EXPECT_EQ(count, 3u);
  for (uint32_t i = 0; i < count; ++i) all[i]->Release();
  std::free(all);
  ASSERT_EQ(ep->EndUploadTransaction(nullptr), S_OK);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, UploadAllocationFailuresLeaveNothingBehind) {
  target.stored["A"] = {1};
  target.stored["B"] = {2};
  Lock(Asm("A") + Asm("B"));
  // The range of skip moves one failing allocation through the call, a step further each round.
  for (unsigned skip = 0; skip < 40; ++skip) {
    IuxAssembly** all = reinterpret_cast<IuxAssembly**>(&seam);
    uint32_t count = 7;
    qo::vok::osdep::SetAllocationFailures(skip, 1);
    const HRESULT hr = ep->UploadAll(&all, &count, nullptr);
    qo::vok::osdep::SetAllocationFailures(0, 0);
    if (hr == S_OK) {
      EXPECT_EQ(count, 2u);
      for (uint32_t i = 0; i < count; ++i) all[i]->Release();
      std::free(all);
      continue;
    }
    // A failed round may still hand out the packages that arrived, at most the two deployed.
    EXPECT_LE(count, 2u);
    if (count == 0) {
      EXPECT_EQ(all, nullptr);
    }
    for (uint32_t i = 0; i < count; ++i) all[i]->Release();
    // seam is not a heap block: if the call left the filler in place, null is freed instead, which
    // does nothing.
    std::free(all == reinterpret_cast<IuxAssembly**>(&seam) ? nullptr : all);
  }
  for (unsigned skip = 0; skip < 20; ++skip) {
    IuxAssembly* out = reinterpret_cast<IuxAssembly*>(&seam);
    qo::vok::osdep::SetAllocationFailures(skip, 1);
    const HRESULT hr = ep->Upload(u"A", &out, nullptr);
    qo::vok::osdep::SetAllocationFailures(0, 0);
    // S_FALSE counts as success here, as it comes with a package that lacks its resource; only a
    // negative code must leave null.
    if (hr >= 0) {
      ASSERT_NE(out, nullptr) << skip;
      out->Release();
    } else {
      EXPECT_EQ(out, nullptr) << skip;
    }
  }
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, UndeployItemsAreRecordedInPairs) {
  EXPECT_EQ(ep->AddItemToUndeploy(u"A", nullptr), VEXO_E_WRONG_STATE);
  Lock(Asm("A") + Asm("B"));
  EXPECT_EQ(ep->AddItemToUndeploy(nullptr, nullptr), E_POINTER);
  ASSERT_EQ(ep->AddItemToUndeploy(u"A", nullptr), S_OK);
  ASSERT_EQ(ep->AddItemToUndeploy(u"B", u"A"), S_OK);
  uint32_t count = 0;
  EXPECT_EQ(ep->GetItemsAddedForUndeploy(nullptr, nullptr, nullptr), E_POINTER);
  // Both arrays may be left out to ask for the number alone, but the count pointer is required.
  ASSERT_EQ(ep->GetItemsAddedForUndeploy(nullptr, nullptr, &count), S_OK);
  EXPECT_EQ(count, 2u);
  qo::vok::WChar** ids = nullptr;
  qo::vok::WChar** parents = nullptr;
  ASSERT_EQ(ep->GetItemsAddedForUndeploy(&ids, &parents, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(testing_support::Take(ids[0]), u"A");
  // A null parent is recorded as an empty string, so each item has a partner in the second array.
  EXPECT_EQ(testing_support::Take(parents[0]), u"");
  EXPECT_EQ(testing_support::Take(ids[1]), u"B");
  EXPECT_EQ(testing_support::Take(parents[1]), u"A");
  std::free(ids);
  std::free(parents);

  // Every allocation that fails on the way frees what was made.
  for (unsigned skip = 0; skip < 6; ++skip) {
    // Two arrays and two strings for each of two items make 2 + 4 = 6 blocks, the range of skip.
    // Both pointers start as fillers, so that null proves a write.
    ids = reinterpret_cast<qo::vok::WChar**>(&seam);
    parents = ids;
    qo::vok::osdep::SetAllocationFailures(skip, 1);
    const HRESULT hr = ep->GetItemsAddedForUndeploy(&ids, &parents, &count);
    qo::vok::osdep::SetAllocationFailures(0, 0);
    if (hr == S_OK) {
      for (uint32_t i = 0; i < count; ++i) {
        FreeWideString(ids[i]);
        FreeWideString(parents[i]);
      }
      std::free(ids);
      std::free(parents);
      continue;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY) << skip;
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(parents, nullptr);
  }
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, UndeployCutsLinksAndListsDependentsFirst) {
  // A and C depend on B; D stands alone.
  const std::string registry = Asm("A", "B") + Asm("B") + Asm("C", "B") + Asm("D");
  // Each entry reads node>children<parents: "B><A,C" has no children and the parents A and C. Rig
  // is the endpoint's name and ^ marks its root; B is not below the root, since other packages
  // depend on it.
  const std::string graph = "A>B<Rig B><A,C C>B<Rig D><Rig ^>A,C,D<";
  Lock(registry);
  ASSERT_EQ(ep->Graph(), graph);
  uint32_t count = 9;
  // With nothing recorded the begin succeeds but opens no transaction, which is why the state
  // stays locked and nothing is sent.
  ASSERT_EQ(ep->BeginUndeployTransaction(&count, nullptr), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kLocked);
  EXPECT_TRUE(seam.sent.empty());

  // B still has C: only A goes, and D (named under the endpoint's name).
  ASSERT_EQ(ep->AddItemToUndeploy(u"A", nullptr), S_OK);
  ASSERT_EQ(ep->AddItemToUndeploy(u"D", u"Rig"), S_OK);
  ASSERT_EQ(ep->BeginUndeployTransaction(&count, nullptr), S_OK);
  // Cutting A from the root leaves A without parents, so A goes; B loses A but keeps C, so it
  // stays. D makes the second item.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ep->UndeployList(), "A D");
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kUndeployOpen);
  // Ended with items left: command 7, and the graph is what it was.
  ASSERT_EQ(ep->EndUndeployTransaction(nullptr), S_OK);
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{4, 7}));
  EXPECT_EQ(ep->Graph(), graph);
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kLocked);

  // A and C both go: B follows, after both.
  ASSERT_EQ(ep->AddItemToUndeploy(u"C", u""), S_OK);
  ASSERT_EQ(ep->AddItemToUndeploy(u"A", nullptr), S_OK);
  ASSERT_EQ(ep->BeginUndeployTransaction(&count, nullptr), S_OK);
  // C was recorded before A, yet A is listed first: the order follows the graph. B comes last
  // because it waits for the last of its dependents.
  EXPECT_EQ(ep->UndeployList(), "A C B");
  seam.sent.clear();
  std::vector<std::u16string> names;
  for (uint32_t i = 0; i < count; ++i) {
    _currentItemStatus st = VEXO_ITEM_STATUS_INSTALLED;
    qo::vok::WChar* name = nullptr;
    ASSERT_EQ(ep->UndeployNextItem(&st, &name, nullptr), S_OK);
    EXPECT_EQ(st, VEXO_ITEM_STATUS_UNINSTALLED);
    names.push_back(testing_support::Take(name));
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"C", u"B"}));
  EXPECT_EQ(ep->UndeployNextItem(nullptr, nullptr, nullptr), VEXO_E_NO_MORE_UNDEPLOY_ITEMS);
  ASSERT_EQ(ep->EndUndeployTransaction(nullptr), S_OK);
  // The 4 was cleared from the list after the begin; three removals, the registry and the commit
  // remain.
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{1, 1, 1, 2, 5}));
  EXPECT_EQ(ep->Deployed(), "D");
  ASSERT_EQ(target.registries.size(), 1u);
  EXPECT_EQ(target.registries[0].second.find("Identity=\"B\""), std::string::npos);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, AnUndeployDependentThatIsNotDeployedFailsTheBegin) {
  const std::string graph = "A>B<Rig B><A ^>A<";
  Lock(Asm("A", "B") + Asm("B"));
  ASSERT_EQ(ep->AddItemToUndeploy(u"A", nullptr), S_OK);
  ASSERT_EQ(ep->AddItemToUndeploy(u"B", u"X"), S_OK);
  // X is not deployed, so the second item cannot be resolved. The begin fails as a whole: A's link
  // is back in the graph and both records are dropped.
  EXPECT_EQ(ep->BeginUndeployTransaction(nullptr, nullptr), E_FAIL);
  EXPECT_EQ(ep->Graph(), graph);
  EXPECT_TRUE(seam.sent.empty());
  uint32_t count = 5;
  ASSERT_EQ(ep->GetItemsAddedForUndeploy(nullptr, nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  // An item that is no child of the named node changes nothing.
  ASSERT_EQ(ep->AddItemToUndeploy(u"A", u"B"), S_OK);
  // B has no child A to cut, so the count is 0; the end that follows succeeds and leaves the graph
  // as it was.
  ASSERT_EQ(ep->BeginUndeployTransaction(&count, nullptr), S_OK);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(ep->EndUndeployTransaction(nullptr), S_OK);
  EXPECT_EQ(ep->Graph(), graph);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

// A begin the target refuses comes back as S_FALSE: the cut links return
// and the recorded items go, so that a later deploy does not take the
// detached assemblies for orphans.
TEST_F(NetworkTest, ARefusedUndeployBeginRestoresTheGraph) {
  const std::string graph = "A>B<Rig B><A ^>A<";
  Lock(Asm("A", "B") + Asm("B"));
  ASSERT_EQ(ep->AddItemToUndeploy(u"A", nullptr), S_OK);
  target.kindResult[4] = kBusyCode();
  int32_t status = 0;
  EXPECT_EQ(ep->BeginUndeployTransaction(nullptr, &status), S_FALSE);
  EXPECT_EQ(status, kBusyCode());
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kLocked);
  EXPECT_EQ(ep->Graph(), graph);
  EXPECT_EQ(ep->UndeployList(), "");
  uint32_t count = 5;
  ASSERT_EQ(ep->GetItemsAddedForUndeploy(nullptr, nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  target.kindResult.clear();
  seam.sent.clear();
  ASSERT_EQ(DeployAll(ep, {packages("N")}), S_OK);
  // An orphan would be removed with kind 1; none is sent, so A still hangs from the root and B
  // from A.
  EXPECT_TRUE(Identities(seam, 1).empty());
  EXPECT_EQ(ep->Deployed(), "A B N");
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, FailedAndAbortedUndeployItems) {
  for (HRESULT failure : {VEXO_E_TIMEOUT, E_ABORT}) {
    SCOPED_TRACE(failure);
    Lock(Asm("A", "", " Name=\"Axis\"") + Asm("B"));
    target.itemResult["1 A"] = failure;
    ASSERT_EQ(ep->AddItemToUndeploy(u"A", nullptr), S_OK);
    ASSERT_EQ(ep->BeginUndeployTransaction(nullptr, nullptr), S_OK);
    _currentItemStatus st = VEXO_ITEM_STATUS_INSTALLED;
    qo::vok::WChar* name = nullptr;
    int32_t status = 0;
    EXPECT_EQ(ep->UndeployNextItem(&st, &name, &status), S_FALSE);
    EXPECT_EQ(status, failure);
    // UNINSTALLED is given for the failed item too, so a caller must look at the result to know
    // whether it went.
    EXPECT_EQ(st, VEXO_ITEM_STATUS_UNINSTALLED);
    // The name handed out is the Name attribute where there is one, not the identity A.
    EXPECT_EQ(testing_support::Take(name), u"Axis");
    // The sender reports a cancel as S_FALSE, so it is a failed item here.
    EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kUndeployFailed);
    // The graph is restored by the failure itself, before the transaction is ended.
    EXPECT_EQ(ep->Graph(), "A><Rig B><Rig ^>A,B<");
    seam.sent.clear();
    ASSERT_EQ(ep->EndUndeployTransaction(nullptr), S_OK);
    EXPECT_TRUE(seam.sent.empty());
    target.itemResult.clear();
    ASSERT_EQ(ep->UnlockTarget(), S_OK);
  }
}

TEST_F(NetworkTest, AnItemWithoutHandlerIsUndeployedWithoutASend) {
  Lock(Asm("A"));
  {
    auto it = ep->m_deployed.find(u"A");
    qo::vok::ComPtr<IuxAssembly> a;
    it->second->GetAssembly(a.out());
    a->SetHandlerId(kNullHandler);
  }
  ASSERT_EQ(ep->AddItemToUndeploy(u"A", nullptr), S_OK);
  ASSERT_EQ(ep->BeginUndeployTransaction(nullptr, nullptr), S_OK);
  seam.sent.clear();
  ASSERT_EQ(ep->UndeployNextItem(nullptr, nullptr, nullptr), S_OK);
  EXPECT_TRUE(seam.sent.empty());
  ASSERT_EQ(ep->EndUndeployTransaction(nullptr), S_OK);
  EXPECT_EQ(ep->Deployed(), "");
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

// Undeploying B from under A takes B out of A's dependencies in the new
// registry; when the commit fails, A gets its dependency back.
TEST_F(NetworkTest, AFailedUndeployCommitGivesTheKeptPackagesTheirDependenciesBack) {
  Lock(Asm("A", "B") + Asm("B"));
  // Naming A as the parent cuts just that link; B has no other parent, so it becomes the one item.
  // A stays.
  ASSERT_EQ(ep->AddItemToUndeploy(u"B", u"A"), S_OK);
  ASSERT_EQ(ep->BeginUndeployTransaction(nullptr, nullptr), S_OK);
  ASSERT_EQ(ep->UndeployNextItem(nullptr, nullptr, nullptr), S_OK);
  target.kindResult[5] = E_FAIL;
  EXPECT_EQ(ep->EndUndeployTransaction(nullptr), VEXO_E_COMMIT_FAILED);
  ASSERT_EQ(target.registries.size(), 1u);
  // The registry that was sent no longer names a dependency, which shows the change was made
  // before the commit failed.
  EXPECT_EQ(target.registries[0].second.find("Dependency"), std::string::npos);
  EXPECT_EQ(ep->Deployed(), "A B");
  EXPECT_EQ(ep->Dependencies(u"A"), "B");
  EXPECT_EQ(ep->Graph(), "A>B<Rig B><A ^>A<");
  target.kindResult.clear();

  // And the next commit goes through.
  ASSERT_EQ(ep->AddItemToUndeploy(u"B", u"A"), S_OK);
  ASSERT_EQ(ep->BeginUndeployTransaction(nullptr, nullptr), S_OK);
  ASSERT_EQ(ep->UndeployNextItem(nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(ep->EndUndeployTransaction(nullptr), S_OK);
  EXPECT_EQ(ep->Deployed(), "A");
  EXPECT_EQ(ep->Dependencies(u"A"), "");
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

// Cutting A's link to B while C still needs B keeps B deployed and takes B
// out of A's dependencies as well: the registry the target keeps gives the
// graph the endpoint has, so a later deployment cannot remove B from under
// a package that still names it, and the registry stays lockable.
TEST_F(NetworkTest, AnUndeployThatOnlyCutsALinkTakesTheDependencyOutOfTheRegistry) {
  Lock(Asm("A", "B") + Asm("B") + Asm("C", "B"));
  ASSERT_EQ(ep->AddItemToUndeploy(u"B", u"A"), S_OK);
  uint32_t count = 9;
  ASSERT_EQ(ep->BeginUndeployTransaction(&count, nullptr), S_OK);
  // B still has C as a parent, so there is no item to remove, yet the end must still take B out of
  // A's dependencies.
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(ep->EndUndeployTransaction(nullptr), S_OK);
  EXPECT_EQ(ep->Deployed(), "A B C");
  EXPECT_EQ(ep->Dependencies(u"A"), "");
  EXPECT_EQ(ep->Graph(), ep->RebuiltGraph());

  // C stops needing B: B goes, and nothing names it any more.
  ASSERT_EQ(DeployAll(ep, {packages("C")}), S_OK);
  // This package of C names no dependency, so the update cuts the last link to B, which is then
  // removed as an orphan.
  EXPECT_EQ(ep->Deployed(), "A C");
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
  // The target is given the last registry it received, so that the next lock rebuilds the graph
  // from it alone.
  target.registry = target.registries.back().second;
  ASSERT_EQ(ep->LockTarget(), S_OK);
  EXPECT_EQ(ep->Graph(), "A><Rig C><Rig ^>A,C<");
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

// An unlock ends the open transaction first; when that end cannot rebuild
// the graph, the endpoint leaves service, which unlocks it: the target gets
// one unlock, and the unlock succeeds.
TEST_F(NetworkTest, AnUnlockWhoseTransactionEndLeftServiceUnlocksOnce) {
  Lock("");
  // Kept in a variable because the package is changed after its deployment. The endpoint still
  // works from it, so Z breaks the rebuild at the end of the transaction.
  IuxAssembly* p = packages("P");
  ASSERT_EQ(DeployAll(ep, {p}), S_OK);
  ASSERT_EQ(p->AddDependency(u"Z"), S_OK);  // no longer resolves
  ASSERT_EQ(ep->AddItemToDeploy(packages("X"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  seam.sent.clear();
  EXPECT_EQ(ep->UnlockTarget(), S_OK);
  // 7 ends the open transaction and 11 is the unlock; a second 11 would mean that both the leaving
  // of service and UnlockTarget had sent one.
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{7, 11}));
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kUnlocked);
  EXPECT_FALSE(target.locked);
}

TEST_F(NetworkTest, UndeployAllRemovesEverything) {
  _currentItemStatus* statuses = nullptr;
  uint32_t statusCount = 9;
  qo::vok::WChar** names = nullptr;
  uint32_t nameCount = 9;
  EXPECT_EQ(ep->UndeployAll(&statuses, &statusCount, &names, &nameCount, nullptr), VEXO_E_WRONG_STATE);
  target.hasRegistry = false;
  ASSERT_EQ(ep->LockTarget(), S_OK);
  ASSERT_EQ(ep->UndeployAll(&statuses, &statusCount, &names, &nameCount, nullptr), S_OK);
  EXPECT_EQ(statusCount, 0u);
  EXPECT_EQ(nameCount, 0u);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);

  target.hasRegistry = true;
  Lock(Asm("A", "B") + Asm("B") + Asm("C"));
  // The recorded item must neither fail the call nor show up in its lists: just the three deployed
  // packages come back.
  ASSERT_EQ(ep->AddItemToUndeploy(u"Stale", nullptr), S_OK);
  ASSERT_EQ(ep->UndeployAll(&statuses, &statusCount, &names, &nameCount, nullptr), S_OK);
  ASSERT_EQ(statusCount, 3u);
  ASSERT_EQ(nameCount, 3u);
  std::vector<std::u16string> got;
  for (uint32_t i = 0; i < nameCount; ++i) {
    EXPECT_EQ(statuses[i], VEXO_ITEM_STATUS_UNINSTALLED);
    got.push_back(testing_support::Take(names[i]));
  }
  std::free(statuses);
  std::free(names);
  // Dependents before their dependencies.
  EXPECT_EQ(got, (std::vector<std::u16string>{u"A", u"B", u"C"}));
  // One call does the whole transaction: begin, three removals, registry and commit.
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{4, 1, 1, 1, 2, 5}));
  EXPECT_EQ(ep->Deployed(), "");
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kLocked);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, UndeployAllStopsAtAFailedItem) {
  Lock(Asm("A") + Asm("B") + Asm("C"));
  target.itemResult["1 B"] = VEXO_E_TIMEOUT;
  uint32_t statusCount = 0;
  uint32_t nameCount = 0;
  qo::vok::WChar** names = nullptr;
  int32_t status = 0;
  // The status array may be left out while its count is still wanted.
  EXPECT_EQ(ep->UndeployAll(nullptr, &statusCount, &names, &nameCount, &status), S_FALSE);
  EXPECT_EQ(status, VEXO_E_TIMEOUT);
  // A went, B failed and is counted too, C was not reached: 2.
  EXPECT_EQ(statusCount, 2u);
  ASSERT_EQ(nameCount, 2u);
  EXPECT_EQ(testing_support::Take(names[0]), u"A");
  EXPECT_EQ(testing_support::Take(names[1]), u"B");
  std::free(names);
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kUndeployFailed);
  // The call leaves the failed transaction open, so the caller ends it. After that A is deployed
  // again as well, although its removal had gone through.
  ASSERT_EQ(ep->EndUndeployTransaction(nullptr), S_OK);
  EXPECT_EQ(ep->Deployed(), "A B C");
  target.itemResult.clear();
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, UndeployAllAllocationFailuresFreeWhatWasMade) {
  for (unsigned skip = 0; skip < 60; ++skip) {
    SCOPED_TRACE(skip);
    Lock(Asm("A") + Asm("B"));
    // Fillers, so that a pointer the call never wrote can be told from one it handed out.
    _currentItemStatus* statuses = reinterpret_cast<_currentItemStatus*>(&seam);
    qo::vok::WChar** names = reinterpret_cast<qo::vok::WChar**>(&seam);
    uint32_t statusCount = 0;
    uint32_t nameCount = 0;
    qo::vok::osdep::SetAllocationFailures(skip, 1);
    const HRESULT hr = ep->UndeployAll(&statuses, &statusCount, &names, &nameCount, nullptr);
    qo::vok::osdep::SetAllocationFailures(0, 0);
    // Both arrays are handed out together, whole, or neither is; the
    // transaction's own result comes with them.
    const bool gotStatuses = statuses != reinterpret_cast<_currentItemStatus*>(&seam);
    const bool gotNames = names != reinterpret_cast<qo::vok::WChar**>(&seam);
    EXPECT_EQ(gotStatuses, gotNames) << std::hex << hr;
    if (gotNames) {
      EXPECT_EQ(nameCount, statusCount);
      for (uint32_t i = 0; i < nameCount; ++i) EXPECT_NE(names[i], nullptr);
      for (uint32_t i = 0; i < nameCount; ++i) FreeWideString(names[i]);
      std::free(names);
    }
    if (gotStatuses) std::free(statuses);
    if (hr == S_OK) {
      EXPECT_TRUE(gotNames);
    }
    // Whatever failed, the transaction is closed or can be.
    if (ep->m_state != qo::deploy::EndPointState::kLocked) ep->EndUndeployTransaction(nullptr);
    // The result is not checked, since a round may end in different states. Clearing locked by
    // hand then lets the next Lock start afresh.
    ep->UnlockTarget();
    target.locked = false;
    seam.sent.clear();
  }
}

}  // namespace

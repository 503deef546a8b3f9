// Every slot of the endpoint interface in every state, called through the
// interface pointer in the public header's slot order: the file endpoint in
// the states it can reach, the base's own slots in all nine. Argument checks
// come before state checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EndPointTestSupport.h"
#include "qo/deploy/endpoint/host/CAssemblyHostFileEndPoint.h"
#include "testing/CallerOwned.h"
#include "testing/References.h"
#include "testing/TempDirectory.h"

namespace {

using endpoint_test::EndPointRef;
using endpoint_test::Packages;
using endpoint_test::ScriptedEndPoint;
using testing_support::TempDirectory;
using testing_support::Wide;

// In the tables, k16 is the answer of UnlockTarget in state 0 and of the deploy steps outside the
// states that accept them; k1B is the answer of slots that need state 1.
const HRESULT k16 = VEXO_E_NO_TRANSACTION;
const HRESULT k1B = VEXO_E_WRONG_STATE;
const HRESULT k01 = VEXO_E_NOT_SUPPORTED;
const HRESULT k08 = VEXO_E_CANNOT_UPLOAD;
// A slot that answered its code but wrote its out-pointers wrongly.
const HRESULT E_UNEXPECTED_ANSWER = static_cast<HRESULT>(0x8000FFFFu);

// The file endpoint whose installs of "fail" and "abort" fail and are
// cancelled, so that states 3 and 4 can be reached.
class ScriptedFileEndPoint : public CAssemblyHostFileEndPoint {
 public:
  // Gives the state as a plain number, so that the tests can compare it with their loop index and
  // with Slot::after.
  uint32_t State() const { return static_cast<uint32_t>(m_state); }

 protected:
  // The node's identity alone picks the outcome: E_FAIL takes the open transaction to state 3,
  // E_ABORT to state 4. Other packages, such as "item" and "second", go through the real file
  // install.
  HRESULT InstallNode(AssemblyNode* node, uint8_t** reply, uint32_t* length, int32_t* status) override {
    if (node->IdentityRef() == u"fail") return E_FAIL;
    if (node->IdentityRef() == u"abort") return E_ABORT;
    return CAssemblyHostFileEndPoint::InstallNode(node, reply, length, status);
  }
};

typedef IuxAssemblyHostEndPoint3 EP;

// The states by their numbers, 0 to 8.
uint32_t Number(qo::deploy::EndPointState s) { return static_cast<uint32_t>(s); }

// Brings ep from a new endpoint to state s, over the base's slots and the
// locking and undeploy slots of ep's class.

void Reach(EP* ep, uint32_t s, Packages& pk, ScriptedEndPoint* scripted = nullptr) {
  // Only the scripted endpoint takes its failures from itemResult. The file endpoint passes null
  // here, because its InstallNode override gives the same two identities the same results.
  if (scripted != nullptr) {
    scripted->itemResult["fail"] = E_FAIL;
    scripted->itemResult["abort"] = E_ABORT;
  }
  if (s == 0) return;
  // A failed ASSERT returns from Reach only and the calling test runs on, so both table tests
  // check the state again after calling Reach.
  ASSERT_EQ(ep->LockTarget(), S_OK);
  // States 2 to 4 share one path: add while locked, then begin. State 2 stops there with nothing
  // deployed yet; 3 and 4 also need one failing item.
  if (s >= 2 && s <= 4) {
    const char* id = s == 2 ? "item" : s == 3 ? "fail" : "abort";
    ASSERT_EQ(ep->AddItemToDeploy(pk(id), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
    // This one is still waiting after the first item was handled, so a DeployNextItem made in
    // state 2 does not use up the transaction.
    ASSERT_EQ(ep->AddItemToDeploy(pk("second"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
    ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
    if (s > 2) {
      // The failing package has to come up before "second", otherwise this call would succeed and
      // the state would stay 2.
      ASSERT_NE(ep->DeployNextItem(nullptr, nullptr, nullptr), S_OK);
    }
  }
  // States 5, 6 and 8 need the scripted endpoint: the file endpoint answers VEXO_E_NOT_SUPPORTED
  // to BeginUndeployTransaction. For 6 and 8 the scripted argument must not be null.
  if (s == 5 || s == 6 || s == 8) {
    ASSERT_EQ(ep->BeginUndeployTransaction(nullptr, nullptr), S_OK);
    if (s != 5) {
      // The scripted UndeployNextItem uninstalls the root, whose identity is the endpoint's name,
      // and New() defaults that to "Rig". E_ABORT then leads to state 8 and another failure to 6.
      scripted->itemResult["Rig"] = s == 6 ? E_FAIL : E_ABORT;
      ASSERT_NE(ep->UndeployNextItem(nullptr, nullptr, nullptr), S_OK);
    }
  }
  if (s == 7) {
    ASSERT_EQ(ep->BeginUploadTransaction(nullptr), S_OK);
  }
}

// One row of the file endpoint's table: a call and, for each starting state, its expected answer
// and the state it leaves behind.
struct Slot {
  int slot;
  const char* name;
  // Gets a fresh package, which only AddItemToDeploy uses. Returns the slot's own result, or
  // E_UNEXPECTED_ANSWER where the lambda also checks the out-pointers and finds them wrong.
  std::function<HRESULT(EP*, IuxAssembly*)> call;
  HRESULT result[5];      // in states 0 to 4
  // Rows that leave the state alone write {} here, which is all zeros; FileSlots() replaces that
  // with 0, 1, 2, 3, 4.
  uint32_t after[5];      // the state afterwards
};

// Keeps what the out-pointers received from leaking.
void Drop(IuxAssembly** array, uint32_t n) {
  // A refused call leaves the array null, and then n is not looked at. Otherwise the caller owns
  // one reference per element and the array's memory itself, so both are given back.
  if (array == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) array[i]->Release();
  std::free(array);
}

std::vector<Slot> FileSlots() {
  const uint32_t same[5] = {0, 1, 2, 3, 4};
  std::vector<Slot> slots = {
      {3, "LockTarget", [](EP* e, IuxAssembly*) { return e->LockTarget(); },
       {S_OK, S_OK, S_OK, S_OK, S_OK}, {1, 1, 1, 1, 1}},
      {4, "UnlockTarget", [](EP* e, IuxAssembly*) { return e->UnlockTarget(); },
       {k16, S_OK, S_OK, S_OK, S_OK}, {0, 0, 0, 0, 0}},
      {5, "AddItemToDeploy",
       [](EP* e, IuxAssembly* p) { return e->AddItemToDeploy(p, VEXO_DEPLOY_STATE_DEPLOY); },
       {k1B, S_OK, k1B, k1B, k1B}, {}},
      {6, "GetItemsAddedForDeploy",
       [](EP* e, IuxAssembly*) {
         // Starting from null and 0 lets Drop run after the refused calls too, in states 0, 2, 3
         // and 4.
         IuxAssembly** a = nullptr;
         uint32_t n = 0;
         const HRESULT hr = e->GetItemsAddedForDeploy(&a, &n);
         Drop(a, n);
         return hr;
       },
       {k1B, S_OK, k1B, k1B, k1B}, {}},
      {7, "BeginDeployTransaction",
       [](EP* e, IuxAssembly*) {
         uint32_t n = 0;
         int32_t st = 0;
         return e->BeginDeployTransaction(&n, &st);
       },
       {k1B, S_OK, k1B, k1B, k1B}, {}},
      {8, "DeployNextItem",
       [](EP* e, IuxAssembly*) {
         _currentItemStatus st;
         qo::vok::WChar* name = nullptr;
         int32_t status = 0;
         const HRESULT hr = e->DeployNextItem(&st, &name, &status);
         // In state 2 the call succeeds and hands over the item's name, which the caller has to
         // free.
         FreeWideString(name);
         return hr;
       },
       {k16, k16, S_OK, k16, k16}, {}},
      {9, "EndDeployTransaction",
       [](EP* e, IuxAssembly*) {
         int32_t st = 0;
         return e->EndDeployTransaction(&st);
       },
       {k16, k16, S_OK, S_OK, S_OK}, {0, 1, 1, 1, 1}},
      {10, "Upload",
       [](EP* e, IuxAssembly*) {
         IuxAssembly* p = nullptr;
         int32_t st = 0;
         return e->Upload(u"item", &p, &st);
       },
       {k08, k08, k08, k08, k08}, {}},
      {11, "UploadAll",
       [](EP* e, IuxAssembly*) {
         IuxAssembly** a = nullptr;
         // The 9s are marks that a correct answer must overwrite: if the slot returned S_OK
         // without writing n or st, the check below would see 9 instead of 0 and report
         // E_UNEXPECTED_ANSWER.
         uint32_t n = 9;
         int32_t st = 9;
         const HRESULT hr = e->UploadAll(&a, &n, &st);
         return hr == S_OK && n == 0 && st == 0 && a == nullptr ? hr : E_UNEXPECTED_ANSWER;
       },
       {S_OK, S_OK, S_OK, S_OK, S_OK}, {}},
      {12, "AddItemToUndeploy", [](EP* e, IuxAssembly*) { return e->AddItemToUndeploy(u"item", u""); },
       {k01, k01, k01, k01, k01}, {}},
      {13, "GetItemsAddedForUndeploy",
       [](EP* e, IuxAssembly*) {
         qo::vok::WChar** ids = nullptr;
         qo::vok::WChar** parents = nullptr;
         uint32_t n = 9;
         const HRESULT hr = e->GetItemsAddedForUndeploy(&ids, &parents, &n);
         return hr == S_OK && n == 0 && ids == nullptr ? hr : E_UNEXPECTED_ANSWER;
       },
       {S_OK, S_OK, S_OK, S_OK, S_OK}, {}},
      {14, "BeginUndeployTransaction",
       [](EP* e, IuxAssembly*) {
         uint32_t n = 0;
         int32_t st = 0;
         return e->BeginUndeployTransaction(&n, &st);
       },
       {k01, k01, k01, k01, k01}, {}},
      {15, "UndeployNextItem",
       [](EP* e, IuxAssembly*) {
         _currentItemStatus st;
         qo::vok::WChar* name = nullptr;
         int32_t status = 0;
         return e->UndeployNextItem(&st, &name, &status);
       },
       {k01, k01, k01, k01, k01}, {}},
      {16, "UndeployAll",
       [](EP* e, IuxAssembly*) {
         _currentItemStatus* st = nullptr;
         qo::vok::WChar** names = nullptr;
         // Both counts start at 9, so each must really be set to 0; a slot that sets just one of
         // them fails the row.
         uint32_t ns = 9, nn = 9;
         int32_t status = 0;
         const HRESULT hr = e->UndeployAll(&st, &ns, &names, &nn, &status);
         return hr == S_OK && ns == 0 && nn == 0 && st == nullptr && names == nullptr ? hr
                                                                                     : E_UNEXPECTED_ANSWER;
       },
       {S_OK, S_OK, S_OK, S_OK, S_OK}, {}},
      {17, "EndUndeployTransaction",
       [](EP* e, IuxAssembly*) {
         int32_t st = 0;
         return e->EndUndeployTransaction(&st);
       },
       {k01, k01, k01, k01, k01}, {}},
      {18, "GetDeployedAssembly",
       [](EP* e, IuxAssembly*) {
         IuxAssembly* p = nullptr;
         const HRESULT hr = e->GetDeployedAssembly(u"item", &p);
         // In state 2 a package "item" has been added but not installed, and the lookup must still
         // answer S_FALSE with a null pointer.
         return p == nullptr ? hr : E_UNEXPECTED_ANSWER;
       },
       {S_FALSE, S_FALSE, S_FALSE, S_FALSE, S_FALSE}, {}},
      {19, "GetAllDeployedAssemblies",
       [](EP* e, IuxAssembly*) {
         IuxAssembly** a = nullptr;
         uint32_t n = 9;
         const HRESULT hr = e->GetAllDeployedAssemblies(&a, &n);
         return hr == S_OK && n == 0 && a == nullptr ? hr : E_UNEXPECTED_ANSWER;
       },
       {S_OK, S_OK, S_OK, S_OK, S_OK}, {}},
      {20, "GetTargetIp",
       [](EP* e, IuxAssembly*) {
         qo::vok::WChar* s = nullptr;
         return e->GetTargetIp(&s);
       },
       {E_NOTIMPL, E_NOTIMPL, E_NOTIMPL, E_NOTIMPL, E_NOTIMPL}, {}},
      {21, "CheckLock", [](EP* e, IuxAssembly*) { return e->CheckLock(); },
       {S_FALSE, S_OK, S_OK, S_OK, S_OK}, {}},
      {22, "BeginUploadTransaction",
       [](EP* e, IuxAssembly*) {
         int32_t st = 0;
         return e->BeginUploadTransaction(&st);
       },
       {k01, k01, k01, k01, k01}, {}},
      {23, "EndUploadTransaction",
       [](EP* e, IuxAssembly*) {
         int32_t st = 0;
         return e->EndUploadTransaction(&st);
       },
       {k01, k01, k01, k01, k01}, {}},
      {24, "SetDeployDialogSite", [](EP* e, IuxAssembly*) { return e->SetDeployDialogSite(nullptr); },
       {k01, k01, k01, k01, k01}, {}},
  };
  // Fills in the omitted after-states. Slot 9 has {0, 1, 1, 1, 1} and is kept; slot 5 has only
  // zeros and becomes {0, 1, 2, 3, 4}. UnlockTarget, slot 4, really ends in state 0 from every
  // state, which looks just like an omitted row, so it is exempted by number.
  for (Slot& s : slots) {
    bool given = false;
    for (uint32_t a : s.after) given = given || a != 0;
    if (!given && s.slot != 4) std::copy(same, same + 5, s.after);
  }
  return slots;
}

// Runs 22 slots in 5 states, each on a new endpoint, so no case inherits the state of another. The
// directory is shared, however: what DeployNextItem installs in state 2 comes before the rows that
// ask for deployed assemblies, and these still expect none.
TEST(FileEndPointSlots, EverySlotInEveryState) {
  TempDirectory dir;
  Packages pk;
  for (const Slot& slot : FileSlots()) {
    for (uint32_t state = 0; state <= 4; ++state) {
      CQOComObject<ScriptedFileEndPoint>* ep = nullptr;
      ASSERT_EQ(CQOComObject<ScriptedFileEndPoint>::CreateInstance(&ep), S_OK);
      // Takes the test's only reference, which the Release at the end of the loop body gives back.
      ep->AddRef();
      ASSERT_EQ(ep->Initialize(u"Rig", Wide(dir.path()).c_str()), S_OK);
      Reach(ep, state, pk);
      ASSERT_EQ(ep->State(), state);
      EXPECT_EQ(slot.call(ep, pk("new")), slot.result[state])
          << "slot " << slot.slot << " " << slot.name << " in state " << state;
      EXPECT_EQ(ep->State(), slot.after[state])
          << "state after slot " << slot.slot << " " << slot.name << " in state " << state;
      // Zero shows that neither the way to the state nor the slot left an extra reference on the
      // endpoint.
      EXPECT_EQ(ep->Release(), 0u);
    }
  }
}

// The base's own slots, and CheckLock, in all nine states.
TEST(EndPointBaseSlots, EveryBaseSlotInEveryState) {
  // Nine states are folded into four results. "other" stands for 0, 5, 6, 7 and 8, with one
  // exception for CheckLock made in the loop.
  struct Row {
    const char* name;
    std::function<HRESULT(EP*, IuxAssembly*)> call;
    HRESULT in1;     // state 1
    HRESULT other;   // every state but 1 (and 2 where noted)
    HRESULT in2;     // state 2 (an item is left)
    HRESULT in34;    // states 3 and 4
  };
  // The results follow the field order: state 1, other, state 2, states 3 and 4. DeployNextItem
  // thus reads k16, k16, S_OK, k16.
  const Row rows[] = {
      {"AddItemToDeploy",
       [](EP* e, IuxAssembly* p) { return e->AddItemToDeploy(p, VEXO_DEPLOY_STATE_DEPLOY); }, S_OK, k1B,
       k1B, k1B},
      {"GetItemsAddedForDeploy",
       [](EP* e, IuxAssembly*) {
         uint32_t n = 0;
         return e->GetItemsAddedForDeploy(nullptr, &n);
       },
       S_OK, k1B, k1B, k1B},
      {"BeginDeployTransaction", [](EP* e, IuxAssembly*) { return e->BeginDeployTransaction(nullptr, nullptr); },
       S_OK, k1B, k1B, k1B},
      {"DeployNextItem", [](EP* e, IuxAssembly*) { return e->DeployNextItem(nullptr, nullptr, nullptr); }, k16,
       k16, S_OK, k16},
      {"EndDeployTransaction", [](EP* e, IuxAssembly*) { return e->EndDeployTransaction(nullptr); }, k16, k16,
       S_OK, S_OK},
      {"CheckLock", [](EP* e, IuxAssembly*) { return e->CheckLock(); }, S_OK, S_OK, S_OK, S_OK},
  };
  Packages pk;
  for (const Row& row : rows) {
    for (uint32_t state = 0; state <= 8; ++state) {
      EndPointRef ep(ScriptedEndPoint::New());
      // The same object goes in twice, once as the interface to drive and once as the script that
      // makes its items fail.
      Reach(ep.ep, state, pk, ep.ep);
      ASSERT_EQ(Number(ep->State()), state);
      HRESULT expected = state == 1 ? row.in1 : state == 2 ? row.in2 : state == 3 || state == 4 ? row.in34 : row.other;
      // CheckLock reports S_FALSE only for the unlocked target; in the open, failed and aborted
      // states the lock is still held.
      if (state == 0 && std::string(row.name) == "CheckLock") expected = S_FALSE;
      EXPECT_EQ(row.call(ep.ep, pk("new")), expected) << row.name << " in state " << state;
      // Only a successful End leaves its state.
      const bool ended = std::string(row.name) == "EndDeployTransaction" && state >= 2 && state <= 4;
      // BeginDeployTransaction in state 1 also falls under "unchanged": no item was added on the
      // way there, so it answers S_OK and stays in 1 instead of going to 2.
      EXPECT_EQ(Number(ep->State()), ended ? 1u : state) << row.name << " in state " << state;
    }
  }
  // State 4 ends on the target without commit; state 3 sends nothing.
  for (uint32_t state : {3u, 4u}) {
    EndPointRef ep(ScriptedEndPoint::New());
    Reach(ep.ep, state, pk, ep.ep);
    // Reach has already logged "begin" and an install; clearing leaves just what
    // EndDeployTransaction sends.
    ep->calls.clear();
    EXPECT_EQ(ep->EndDeployTransaction(nullptr), S_OK);
    EXPECT_EQ(ep->calls, state == 4 ? std::vector<std::string>{"end"} : std::vector<std::string>{});
  }
}

TEST(EndPointBaseSlots, ArgumentsAreCheckedBeforeTheState) {
  Packages pk;
  TempDirectory dir;
  for (uint32_t state = 0; state <= 8; ++state) {
    EndPointRef ep(ScriptedEndPoint::New());
    Reach(ep.ep, state, pk, ep.ep);
    EXPECT_EQ(ep->AddItemToDeploy(nullptr, VEXO_DEPLOY_STATE_DEPLOY), E_POINTER) << state;
    EXPECT_EQ(ep->AddItemToDeploy(pk("x"), static_cast<_deployState>(3)), E_INVALIDARG) << state;
    // With both arguments wrong, the null package is reported first.
    EXPECT_EQ(ep->AddItemToDeploy(nullptr, static_cast<_deployState>(3)), E_POINTER) << state;
    // The count is the required pointer; a null array alone is accepted, as the base slot table
    // relies on.
    EXPECT_EQ(ep->GetItemsAddedForDeploy(nullptr, nullptr), E_POINTER) << state;
    EXPECT_EQ(Number(ep->State()), state);
  }
  // The same for slots that the file endpoint implements itself, in the five states it can reach.
  for (uint32_t state = 0; state <= 4; ++state) {
    CQOComObject<ScriptedFileEndPoint>* ep = nullptr;
    ASSERT_EQ(CQOComObject<ScriptedFileEndPoint>::CreateInstance(&ep), S_OK);
    ep->AddRef();
    ASSERT_EQ(ep->Initialize(u"Rig", Wide(dir.path()).c_str()), S_OK);
    Reach(ep, state, pk);
    qo::vok::WChar** ids = nullptr;
    IuxAssembly** all = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(ep->GetItemsAddedForUndeploy(&ids, &ids, nullptr), E_POINTER) << state;
    // Unlike GetItemsAddedForDeploy, this slot needs both pointers, so a null array is refused
    // even with a valid count.
    EXPECT_EQ(ep->GetAllDeployedAssemblies(nullptr, &n), E_POINTER) << state;
    EXPECT_EQ(ep->GetAllDeployedAssemblies(&all, nullptr), E_POINTER) << state;
    // Every pointer is optional here.
    EXPECT_EQ(ep->UndeployAll(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK) << state;
    EXPECT_EQ(ep->UploadAll(nullptr, nullptr, nullptr), S_OK) << state;
    EXPECT_EQ(ep->Release(), 0u);
  }
}

TEST(EndPointBaseSlots, AddedPackagesAreKeptOncePerIdentity) {
  EndPointRef ep(ScriptedEndPoint::New());
  // Packages can only be added in state 1.
  ep->LockTarget();
  Packages pk;
  IuxAssembly* lib = pk("Lib");
  EXPECT_EQ(ep->AddItemToDeploy(lib, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  // "LIB" equals "Lib" when case is ignored, so the call answers S_FALSE and adds nothing. The
  // differing deploy state does not matter, and the first package stays, as the check of array[1]
  // shows.
  EXPECT_EQ(ep->AddItemToDeploy(pk("LIB"), VEXO_DEPLOY_STATE_RECORD), S_FALSE);
  EXPECT_EQ(ep->AddItemToDeploy(pk("app"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  uint32_t n = 0;
  EXPECT_EQ(ep->GetItemsAddedForDeploy(nullptr, &n), S_OK);
  EXPECT_EQ(n, 2u);
  IuxAssembly** array = nullptr;
  // These two must be ASSERTs, since array[0] and array[1] are read below.
  ASSERT_EQ(ep->GetItemsAddedForDeploy(&array, &n), S_OK);
  ASSERT_EQ(n, 2u);
  // In identity order, ignoring case, each with a reference for the caller.
  qo::vok::WChar* id = nullptr;
  // "app" was added last yet comes first. A case-sensitive order would put "Lib" ahead, because
  // 'L' (0x4C) is below 'a' (0x61).
  ASSERT_EQ(array[0]->GetIdentity(&id), S_OK);
  EXPECT_EQ(testing_support::Take(id), u"app");
  EXPECT_EQ(array[1], lib);
  // Three references: the one pk holds, the endpoint's own and the one in the returned array.
  // Count before Drop, which gives the last one back.
  EXPECT_EQ(testing_support::RefCount(lib), 3u);
  Drop(array, n);
  // A package without identity cannot become a node.
  EXPECT_EQ(ep->AddItemToDeploy(pk(""), VEXO_DEPLOY_STATE_DEPLOY), E_INVALIDARG);
}

}  // namespace

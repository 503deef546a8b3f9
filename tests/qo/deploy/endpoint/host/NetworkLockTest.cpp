// The network endpoint's lock of the target, unlock, the transaction id the
// commands carry, the upload transaction and the exported creators.
#include <gtest/gtest.h>

#include "NetworkTestSupport.h"
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/vok/OutputBuffer.h"
#include "testing/CallerOwned.h"
#include "testing/Packages.h"

using fake_protocol::Answer;
using fake_protocol::GuidBytes;
using fake_protocol::SameGuid;
using fake_protocol::SignatureList;
using network_test::Asm;
using network_test::NetworkTest;
using network_test::Probe;

namespace {

// Three situations below end in this code: locking an endpoint that is already locked, a target
// that refuses the lock command, and opening an upload while a deploy transaction is open.
const HRESULT kBusy = VEXO_E_BUSY;

TEST_F(NetworkTest, LockConnectsLocksReadsTheRegistryAndTheSignatures) {
  seam.targetVersion = 3;
  // The target's signature list spells A as "a" and names Ghost, which the registry lacks. The
  // lock has to match the first ignoring case and pass over the second without failing.
  target.registry = fake_protocol::FakeTarget::RegistryOf(Asm("A", "B", " Signature=\"listed\"") + Asm("B") + Asm("C", "B"));
  target.signatures = SignatureList({{"a", "fresh"}, {"Ghost", "x"}});
  ASSERT_EQ(ep->LockTarget(), S_OK);

  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kLocked);
  EXPECT_EQ(ep->CheckLock(), S_OK);
  EXPECT_EQ(seam.handshakes, 1);
  EXPECT_EQ(ep->m_formatVersion, 3u);
  // The order is part of the contract: 10 takes the lock and yields the transaction id, 3 fetches
  // the registry and 13 the signatures, both under that id.
  ASSERT_EQ(Kinds(), (std::vector<uint32_t>{10, 3, 13}));

  // The lock command carries the connection GUID and no transaction yet.
  const fake_protocol::Sent& lock = seam.sent[0];
  ASSERT_EQ(seam.connections.size(), 1u);
  EXPECT_EQ(lock.resource, GuidBytes(seam.connections[0]));
  EXPECT_TRUE(SameGuid(lock.transactionId, GUID_NULL));
  EXPECT_TRUE(SameGuid(lock.handler, fake_protocol::kUtilityHandler));
  EXPECT_EQ(lock.identity(), "Utility Assembly");
  // Then the transaction GUID the target granted.
  EXPECT_TRUE(SameGuid(ep->m_transactionId, target.transaction));
  EXPECT_TRUE(SameGuid(seam.sent[1].handler, fake_protocol::kRegistryHandler));
  EXPECT_EQ(seam.sent[1].identity(), "Rig");
  EXPECT_TRUE(SameGuid(seam.sent[1].transactionId, target.transaction));
  EXPECT_TRUE(SameGuid(seam.sent[2].transactionId, target.transaction));
  EXPECT_TRUE(seam.sent[2].resource.empty());

  EXPECT_EQ(ep->Deployed(), "A B C");
  // Each entry reads name>dependencies<dependents, with ^ for the root. A and C have no
  // dependents, so they hang under the root, which shows there as Rig; B is held by A and C and
  // does not.
  EXPECT_EQ(ep->Graph(), "A>B<Rig B><A,C C>B<Rig ^>A,C<");
  EXPECT_EQ(ep->m_registryRequestKind, 2u);
  // The assembly carries the target's updated signature, its node the listed one.
  EXPECT_EQ(ep->Signature(u"A"), "fresh");
  EXPECT_EQ(ep->NodeSignature(u"A"), "listed");
  EXPECT_EQ(ep->NodeSignature(u"B"), "(unset)");

  // A second lock is turned down locally: the count of sent commands stays at three, so the target
  // never hears of it.
  EXPECT_EQ(ep->LockTarget(), kBusy);
  EXPECT_EQ(seam.sent.size(), 3u);

  ASSERT_EQ(ep->UnlockTarget(), S_OK);
  EXPECT_EQ(seam.sent.back().kind, 11u);
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kUnlocked);
  EXPECT_TRUE(SameGuid(ep->m_transactionId, GUID_NULL));
  EXPECT_TRUE(ep->m_updatedSignatures.empty());
  EXPECT_TRUE(Disconnected());
  // The graph stays until the next lock replaces it.
  EXPECT_EQ(ep->Deployed(), "A B C");
}

TEST_F(NetworkTest, ATargetWithoutRegistryLocksEmptyAndIsNotAskedForSignatures) {
  // An earlier lock leaves Old in the graph, so the empty result further down proves that a target
  // without a registry replaces the old contents rather than keeping them.
  Lock(Asm("Old"));
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
  target.hasRegistry = false;
  seam.sent.clear();
  ASSERT_EQ(ep->LockTarget(), S_OK);
  // No command 13 follows, because without a registry there are no assemblies to attach signatures
  // to.
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{10, 3}));
  EXPECT_EQ(ep->Deployed(), "");
  EXPECT_EQ(ep->Graph(), "^><");
  EXPECT_EQ(ep->m_registryRequestKind, 0u);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, TheRegistryNameMatchesIgnoringCase) {
  target.registry = fake_protocol::FakeTarget::RegistryOf(Asm("A"), "RIG");
  EXPECT_EQ(ep->LockTarget(), S_OK);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
  target.registry = fake_protocol::FakeTarget::RegistryOf(Asm("A"), "Other");
  seam.sent.clear();
  EXPECT_EQ(ep->LockTarget(), VEXO_E_BAD_REGISTRY);
  // The name is checked only after the lock was taken, so the mismatch still has to send the
  // unlock command.
  EXPECT_EQ(seam.sent.back().kind, 11u);
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kUnlocked);
}

// Entries out of key order are filed all the same; of two entries of one
// identity (ignoring case), the later one stands.
TEST_F(NetworkTest, RegistryEntriesInAnyOrderAndTheLaterOfTwoSpellings) {
  // The last "a" entry replaces the earlier "A" along with its links: it brings the dependency on
  // b that the first one lacked, and its spelling is the one listed. C, read before either, still
  // links to it.
  target.registry = fake_protocol::FakeTarget::RegistryOf(Asm("C", "a") + Asm("A") + Asm("b") +
                                                          Asm("a", "b") + Asm("D"));
  ASSERT_EQ(ep->LockTarget(), S_OK);
  EXPECT_EQ(ep->Deployed(), "a b C D");
  // Only C and D have no dependents, so only they hang under the root. The root's entry falls
  // between D and a in this text, as character codes would sort it, while the deployed list above
  // ignores case.
  EXPECT_EQ(ep->Graph(), "C>a<Rig D><Rig ^>C,D< a>b<C b><a");
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

// Every failure on the way ends unlocked and disconnected, with the lock of
// the target given back once it was taken.
TEST_F(NetworkTest, EveryFailedLockEndsUnlockedAndDisconnected) {
  const std::string good = Asm("A", "B") + Asm("B");
  // One endpoint runs through all the cases, so their order matters. The signature cases come last
  // because they fail after the registry was taken and leave A and B in the graph; a registry
  // failure placed after them would no longer find it empty.
  const struct Case {
    const char* what;
    HRESULT connect;
    std::map<uint32_t, HRESULT> kindResult;
    std::string registry;
    std::vector<uint8_t> signatures;
    HRESULT result;
    // The commands expected on the wire. A failed connect sends none, while a refused lock is
    // still followed by 11. With 13 in the list the registry had already been accepted, which
    // gives four entries instead of three.
    std::vector<uint32_t> kinds;
  } cases[] = {
      {"connect", VEXO_E_TIMEOUT, {}, good, SignatureList({}), VEXO_E_TIMEOUT, {}},
      {"lock refused", S_OK, {{10, kBusy}}, good, SignatureList({}), kBusy, {10, 11}},
      {"query", S_OK, {{3, VEXO_E_TIMEOUT}}, good, SignatureList({}), VEXO_E_TIMEOUT, {10, 3, 11}},
      {"malformed", S_OK, {}, "<MasterRegistry Name=\"Rig\"><Assembly", SignatureList({}),
       VEXO_E_BAD_REGISTRY, {10, 3, 11}},
      // A is linked to B before C fails: those links must not outlive the lock.
      {"missing dependency", S_OK, {}, Asm("A", "B") + Asm("B") + Asm("C", "Q"), SignatureList({}),
       VEXO_E_MISSING_DEPENDENCY, {10, 3, 11}},
      // Of two faults, a cycle among the links planned before the first
      // missing dependency is the one reported; a cycle after it is not.
      {"cycle, then missing", S_OK, {}, Asm("A", "B") + Asm("B", "A") + Asm("C", "Q"),
       SignatureList({}), E_FAIL, {10, 3, 11}},
      {"missing, then cycle", S_OK, {}, Asm("A", "Q") + Asm("B", "C") + Asm("C", "B"),
       SignatureList({}), VEXO_E_MISSING_DEPENDENCY, {10, 3, 11}},
      {"signatures refused", S_OK, {{13, E_FAIL}}, good, SignatureList({}), E_FAIL, {10, 3, 13, 11}},
      {"signatures short", S_OK, {}, good, SignatureList({{"A", "s"}}, 2), VEXO_E_BAD_SIGNATURES,
       {10, 3, 13, 11}},
      {"signatures empty", S_OK, {}, good, {}, VEXO_E_BAD_SIGNATURES, {10, 3, 13, 11}},
      {"signature string cut", S_OK, {}, good, {1, 0, 0, 0, 9, 0, 0, 0, 'A'}, VEXO_E_BAD_SIGNATURES,
       {10, 3, 13, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seam.sent.clear();
    seam.connectResult = c.connect;
    target.kindResult = c.kindResult;
    // The malformed case brings its own root element and is passed as it stands; the other cases
    // hold only assembly entries and need the wrapper.
    target.registry = c.registry.find("<MasterRegistry") == 0 ? c.registry
                                                               : fake_protocol::FakeTarget::RegistryOf(c.registry);
    target.signatures = c.signatures;
    EXPECT_EQ(ep->LockTarget(), c.result);
    EXPECT_EQ(Kinds(), c.kinds);
    EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kUnlocked);
    EXPECT_FALSE(target.locked);
    EXPECT_TRUE(Disconnected());
    EXPECT_TRUE(SameGuid(ep->m_transactionId, GUID_NULL));
    EXPECT_TRUE(ep->m_updatedSignatures.empty());
    // Nothing of a registry that was not taken hangs under the root; one
    // taken before the failure stays until the next lock replaces it.
    if (c.kinds.size() < 4) {
      // Also covers the missing dependency case, where A was linked to B before C failed: the
      // partial links must be gone again.
      EXPECT_EQ(ep->Graph(), "^><");
    } else {
      // The registry was accepted before the signatures failed, so its graph remains although the
      // endpoint is unlocked.
      EXPECT_EQ(ep->Graph(), "A>B<Rig B><A ^>A<");
    }
  }
  // And the next attempt handshakes anew and locks.
  seam.connectResult = S_OK;
  target.kindResult.clear();
  target.registry = fake_protocol::FakeTarget::RegistryOf(good);
  target.signatures = SignatureList({});
  // The count is taken here because the cases above have handshaken too; only the increase by one
  // matters.
  const int handshakes = seam.handshakes;
  EXPECT_EQ(ep->LockTarget(), S_OK);
  EXPECT_EQ(seam.handshakes, handshakes + 1);
  EXPECT_EQ(ep->Deployed(), "A B");
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, AFailedConnectIsGivenBackSoThatTheRetryHandshakes) {
  seam.connectResult = VEXO_E_TIMEOUT;
  EXPECT_EQ(ep->LockTarget(), VEXO_E_TIMEOUT);
  EXPECT_EQ(seam.disconnects, 1);
  seam.connectResult = S_OK;
  EXPECT_EQ(ep->LockTarget(), S_OK);
  // Without the disconnect the held connection would answer S_OK unasked.
  EXPECT_EQ(seam.handshakes, 2);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, AFailedLockAfterALockedOneKeepsTheOldGraphConsistent) {
  Lock(Asm("A", "B") + Asm("B"));
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
  // X and Y could be linked, but Z needs Q, which is not listed, so the whole registry is turned
  // down and the graph of A and B has to survive intact.
  target.registry = fake_protocol::FakeTarget::RegistryOf(Asm("X", "Y") + Asm("Y") + Asm("Z", "Q"));
  EXPECT_EQ(ep->LockTarget(), VEXO_E_MISSING_DEPENDENCY);
  EXPECT_EQ(ep->Deployed(), "A B");
  target.registry = fake_protocol::FakeTarget::RegistryOf(Asm("X", "Y") + Asm("Y"));
  ASSERT_EQ(ep->LockTarget(), S_OK);
  // Neither A and B nor leftovers of the failed attempt may show: X appears once under the root
  // and Y has X as its single dependent.
  EXPECT_EQ(ep->Graph(), "X>Y<Rig Y><X ^>X<");
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, SignaturesNotKeptByTheTargetAndUnknownIdentitiesAreNoFailure) {
  // A target that keeps no signatures is a normal case: the lock succeeds and the update table
  // stays empty.
  target.signaturesSupported = false;
  Lock(Asm("A"));
  EXPECT_TRUE(ep->m_updatedSignatures.empty());
  ASSERT_EQ(ep->UnlockTarget(), S_OK);

  target.signaturesSupported = true;
  target.signatures = SignatureList({{"Nobody", "x"}, {"A", "new"}, {"a", "newer"}});
  Lock(Asm("A", "", " Signature=\"old\""));
  EXPECT_EQ(ep->Signature(u"A"), "newer");
  EXPECT_EQ(ep->NodeSignature(u"A"), "old");
  // Three entries give two: "A" and "a" share one key with the later value standing, and Nobody is
  // kept although no assembly bears that name.
  EXPECT_EQ(ep->m_updatedSignatures.size(), 2u);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

// A lock reply without a transaction id fails the lock as an unreadable one:
// otherwise every later command would carry zeros.
TEST_F(NetworkTest, ALockReplyWithoutATransactionIdFailsTheLock) {
  // Fifteen bytes is the longest reply that is still too short. Sixteen zero bytes have the right
  // length but equal GUID_NULL, which means no transaction, so they fail as well.
  const struct Case {
    const char* what;
    std::vector<uint8_t> reply;
  } cases[] = {
      {"empty", {}},
      {"short", {0xAA, 0xBB, 0xCC, 0xDD, 0x01}},
      {"fifteen bytes", std::vector<uint8_t>(15, 0x11)},
      {"all zero", std::vector<uint8_t>(16, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seam.sent.clear();
    // The queued reply answers the next command sent, which is the lock. The unlock that follows
    // gets the target's usual answer.
    seam.queued.push_back(Answer::Reply(c.reply));
    target.registry = fake_protocol::FakeTarget::RegistryOf(Asm("A"));
    EXPECT_EQ(ep->LockTarget(), VEXO_E_BAD_REPLY);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kUnlocked);
    EXPECT_TRUE(Disconnected());
    EXPECT_TRUE(SameGuid(ep->m_transactionId, GUID_NULL));
  }
  // A longer reply gives its first 16 bytes.
  std::vector<uint8_t> longer = {0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02, 0x03, 0x04,
                                 1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xFF};
  seam.queued.push_back(Answer::Reply(longer));
  Lock(Asm("A"));
  // The first three GUID fields are read high byte first: AA BB CC DD becomes 0xAABBCCDD, 01 02
  // becomes 0x0102 and 03 04 becomes 0x0304. The trailing EE FF is dropped.
  const GUID expected = {0xAABBCCDD, 0x0102, 0x0304, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_TRUE(SameGuid(ep->m_transactionId, expected));
  ASSERT_EQ(ep->BeginUploadTransaction(nullptr), S_OK);
  EXPECT_EQ(seam.sent.back().resource, GuidBytes(expected));
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

// Commands 4, 5, 7 and 11 carry the transaction GUID both as the send's
// transaction id and as their 16-byte resource; the whole payload is the
// header, the utility package's XML and that resource.
TEST_F(NetworkTest, TransactionCommandsEchoTheTransactionIdByteForByte) {
  Lock(Asm("A"));
  int32_t status = 0;
  ASSERT_EQ(ep->BeginUploadTransaction(&status), S_OK);
  ASSERT_EQ(ep->EndUploadTransaction(&status), S_OK);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
  ASSERT_EQ(Kinds(), (std::vector<uint32_t>{4, 5, 11}));

  // The expected XML comes from the same writer, for a package with the same name, handler and
  // target version as the one sent. A difference in any of these would change the bytes compared.
  IuxAssembly* utility = testing_support::NewPackage(u"Utility Assembly");
  ASSERT_EQ(utility->SetHandlerId(fake_protocol::kUtilityHandler), S_OK);
  qo::vok::MemBufferOutputBuffer xml(0);
  ASSERT_EQ(qo::deploy::WritePackageToXML(utility, seam.targetVersion, xml), S_OK);
  utility->Release();
  const std::vector<uint8_t> text(xml.buffer().data(), xml.buffer().data() + xml.buffer().size());
  const std::vector<uint8_t> id = GuidBytes(target.transaction);
  for (const fake_protocol::Sent& s : seam.sent) {
    std::vector<uint8_t> expected = {0, 0, 0, static_cast<uint8_t>(s.kind)};
    expected.insert(expected.end(), id.begin(), id.end());
    // The remaining length counts what follows it: the four-byte text length, the text and the
    // 16-byte id. For a text of 300 bytes it is 320, written high byte first as 0, 0, 1, 64, and
    // the text length follows as 0, 0, 1, 44.
    const uint32_t remaining = static_cast<uint32_t>(4 + text.size() + 16);
    for (int shift = 24; shift >= 0; shift -= 8) expected.push_back(static_cast<uint8_t>(remaining >> shift));
    for (int shift = 24; shift >= 0; shift -= 8) expected.push_back(static_cast<uint8_t>(text.size() >> shift));
    expected.insert(expected.end(), text.begin(), text.end());
    expected.insert(expected.end(), id.begin(), id.end());
    EXPECT_EQ(s.payload, expected) << s.kind;
    EXPECT_TRUE(SameGuid(s.handler, fake_protocol::kUtilityHandler));
  }
}

TEST_F(NetworkTest, UnlockStates) {
  // Without a lock there is no transaction to give back, so the call fails before anything is
  // sent.
  EXPECT_EQ(ep->UnlockTarget(), VEXO_E_NO_TRANSACTION);
  EXPECT_TRUE(seam.sent.empty());

  Lock(Asm("A"));
  target.kindResult[11] = VEXO_E_TIMEOUT;
  EXPECT_EQ(ep->UnlockTarget(), VEXO_E_TIMEOUT);
  // A failed unlock keeps both the state and the transaction id; without the id the retry below
  // could not name the lock it wants to release.
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kLocked);
  EXPECT_TRUE(SameGuid(ep->m_transactionId, target.transaction));
  target.kindResult.clear();
  EXPECT_EQ(ep->UnlockTarget(), S_OK);
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kUnlocked);
}

TEST_F(NetworkTest, UnlockEndsAnOpenDeployTransactionFirst) {
  for (bool allDone : {true, false}) {
    SCOPED_TRACE(allDone);
    Lock(Asm("A"));
    ASSERT_EQ(ep->AddItemToDeploy(packages("N"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
    ASSERT_EQ(ep->AddItemToDeploy(packages("M"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
    uint32_t count = 0;
    ASSERT_EQ(ep->BeginDeployTransaction(&count, nullptr), S_OK);
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(ep->DeployNextItem(nullptr, nullptr, nullptr), S_OK);
    // Two items are queued. Deploying both lets the unlock commit with 5; stopping after one makes
    // it roll back with 7.
    if (allDone) {
      ASSERT_EQ(ep->DeployNextItem(nullptr, nullptr, nullptr), S_OK);
    }
    // Drops the commands of the deployment so far, leaving only what the unlock itself sends. The
    // closing command must come directly before 11, while the target still holds the lock.
    seam.sent.clear();
    ASSERT_EQ(ep->UnlockTarget(), S_OK);
    const std::vector<uint32_t> kinds = Kinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), 11u);
    EXPECT_EQ(kinds[kinds.size() - 2], allDone ? 5u : 7u);
  }
}

TEST_F(NetworkTest, UploadTransactionStates) {
  EXPECT_EQ(ep->BeginUploadTransaction(nullptr), VEXO_E_WRONG_STATE);
  EXPECT_EQ(ep->EndUploadTransaction(nullptr), VEXO_E_WRONG_STATE);
  Lock(Asm("A"));
  // A refused begin changes nothing.
  target.kindResult[4] = VEXO_E_TIMEOUT;
  int32_t status = 0;
  // The target's failure is reported through the status argument, and the call returns S_FALSE.
  // That is a success code, so a caller testing only for failure would miss it.
  EXPECT_EQ(ep->BeginUploadTransaction(&status), S_FALSE);
  EXPECT_EQ(status, VEXO_E_TIMEOUT);
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kLocked);
  target.kindResult.clear();
  ASSERT_EQ(ep->BeginUploadTransaction(nullptr), S_OK);
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kUploadOpen);
  // The commit fails, the transaction is over all the same.
  target.kindResult[5] = E_FAIL;
  EXPECT_EQ(ep->EndUploadTransaction(&status), S_FALSE);
  EXPECT_EQ(status, E_FAIL);
  // The state falls back to locked even though the commit failed, so the endpoint can begin
  // another transaction.
  EXPECT_EQ(ep->m_state, qo::deploy::EndPointState::kLocked);
  target.kindResult.clear();

  // During a deploy transaction: busy.
  ASSERT_EQ(ep->AddItemToDeploy(packages("N"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  EXPECT_EQ(ep->BeginUploadTransaction(nullptr), kBusy);
  EXPECT_EQ(ep->SetDeployDialogSite(nullptr), E_NOTIMPL);
  ASSERT_EQ(ep->UnlockTarget(), S_OK);
}

TEST_F(NetworkTest, ReleasingALockedEndpointEndsItsTransactionAndUnlocks) {
  Lock(Asm("A"));
  ASSERT_EQ(ep->AddItemToDeploy(packages("N"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  // The target answers nothing any more: the destructor still finishes.
  target.kindResult[7] = VEXO_E_CONNECTION;
  target.kindResult[11] = VEXO_E_CONNECTION;
  EXPECT_EQ(ep->Release(), 0u);
  ep = nullptr;
  // 4 is the deploy transaction's begin, 7 its rollback and 11 the unlock. The failure of 7 must
  // not keep 11 from being sent.
  EXPECT_EQ(Kinds(), (std::vector<uint32_t>{4, 7, 11}));
  target.locked = false;
}

TEST_F(NetworkTest, TargetIpIsTheTargetGivenAtCreation) {
  qo::vok::WChar* address = nullptr;
  EXPECT_EQ(ep->GetTargetIp(nullptr), E_POINTER);
  ASSERT_EQ(ep->GetTargetIp(&address), S_OK);
  // The address is handed out for the caller to free, which Take does after copying the text.
  EXPECT_EQ(testing_support::Take(address), u"10.0.0.2");
  ASSERT_EQ(seam.hosts.size(), 1u);
  EXPECT_EQ(seam.hosts[0], u"10.0.0.2");
}

TEST(NetworkCreatorsTest, ExportsMakeANetworkEndpoint) {
  fake_protocol::ControllerRoot root;
  fake_protocol::Seam seam;
  IuxAssemblyHostEndPoint* first = nullptr;
  ASSERT_EQ(CreateAssemblyHostEndPoint(u"Rig", u"t", &first), S_OK);
  EXPECT_EQ(seam.live, 1);
  for (const IID* iid : {&IID_IuxAssemblyHostEndPoint, &IID_IuxAssemblyHostEndPoint2,
                         &IID_IuxAssemblyHostEndPoint3}) {
    void* p = nullptr;
    EXPECT_EQ(first->QueryInterface(*iid, &p), S_OK);
    EXPECT_EQ(p, first);
    // Each successful query adds a reference that has to be given back here, otherwise the final
    // release would not reach zero.
    first->Release();
  }
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(CreateAssemblyHostEndPoint(u"Rig", u"t", nullptr), E_POINTER);

  // A non-null marker that is only compared, never dereferenced: it shows that the rejected
  // argument 2 leaves the output pointer untouched.
  IuxAssemblyHostEndPoint2* out = reinterpret_cast<IuxAssemblyHostEndPoint2*>(&seam);
  EXPECT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 2, u"t", &out), E_INVALIDARG);
  EXPECT_EQ(out, reinterpret_cast<IuxAssemblyHostEndPoint2*>(&seam));
  out = nullptr;
  EXPECT_EQ(CreateAssemblyHostEndPoint2(u"", 0, u"t", &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  // A sender that cannot be made fails the endpoint, which is destroyed.
  seam.refusal = fake_protocol::Seam::Refusal::kServiceFailure;
  // The exception raised while making the sender does not leave the exported function: a service
  // failure comes back as its own error code, an allocation failure as E_OUTOFMEMORY.
  EXPECT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 0, u"t", &out),
            static_cast<HRESULT>(qo::vok::exception::ServiceFailure().getErrorCode()));
  seam.refusal = fake_protocol::Seam::Refusal::kBadAlloc;
  EXPECT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 0, u"t", &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  // Back to zero after the failed creations too, so none of them left a live object behind.
  EXPECT_EQ(seam.live, 0);
}

}  // namespace

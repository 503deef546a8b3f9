// The package sender over the host protocol double: the payload it frames,
// its result convention, replies, connection ids, the send timeout from
// "DeploymentFramework.ini" and the protocol's lifetime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FakeHostProtocol.h"
#include "testing/CallerOwned.h"
#include "testing/Packages.h"
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/deploy/endpoint/host/CAssemblyPackageSender.h"
#include "qo/vok/OutputBuffer.h"
#include "qo/vok/osdep/Allocation.h"

using fake_protocol::Answer;
using fake_protocol::ControllerRoot;
using fake_protocol::Seam;

namespace {

// Uses EXPECT rather than ASSERT, because ASSERT needs a function that returns void; after a
// failed creation the null pointer still reaches the caller. The caller owns the one reference and
// must release it.
IuxAssemblySender* NewSender(const char16_t* host = u"target-1") {
  IuxAssemblySender* sender = nullptr;
  EXPECT_EQ(CreateAssemblyPackageSender2(host, &sender), S_OK);
  return sender;
}

// Runs the production writer itself, so comparisons against this result pin the framing and the
// version that was chosen, not the wording of the XML. The bytes are copied out because the buffer
// dies with this function.
std::vector<uint8_t> XmlOf(IuxAssembly* package, uint32_t version) {
  qo::vok::MemBufferOutputBuffer out(0);
  EXPECT_EQ(qo::deploy::WritePackageToXML(package, version, out), S_OK);
  const qo::vok::AutoBuffer& b = out.buffer();
  return std::vector<uint8_t>(b.data(), b.data() + b.size());
}

// The bytes count up from 01 to 10, so a field written in the wrong byte order stands out: Data1
// must go out as 01 02 03 04, while a little-endian machine holds it as 04 03 02 01.
const GUID kTransaction = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
const GUID kHandler = {0xCAFEF00D, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// GoogleTest builds a new fixture for each test, so counters and recorded sends start afresh. The
// members are destroyed in reverse order, the seam before the root, and after the test body, which
// is why each test releases its sender itself.
class SenderTest : public ::testing::Test {
 protected:
  ControllerRoot root;
  Seam seam;
};

// The expected frame is built by hand in big-endian order: request kind (4 bytes), transaction id
// (16), remaining length (4), XML length (4), then the XML and the resource without separators.
TEST_F(SenderTest, PayloadIsHeaderXmlAndResourceByteForByte) {
  IuxAssemblySender* sender = NewSender();
  ASSERT_NE(sender, nullptr);
  ASSERT_EQ(sender->Connect(GUID_NULL), S_OK);
  IuxAssembly* package = testing_support::NewPackage(u"Motion");
  ASSERT_EQ(package->SetHandlerId(kHandler), S_OK);
  // The trailing zero byte shows that the resource is sent by its length and not cut at a
  // terminator.
  const uint8_t resource[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00};
  ASSERT_EQ(package->SetResource(resource, sizeof resource), S_OK);

  // Starts at a value other than 0, so the check below proves that the sender wrote the status.
  int32_t status = 7;
  EXPECT_EQ(sender->BlockingSend(package, 4, kTransaction, nullptr, nullptr, &status), S_OK);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(seam.sent.size(), 1u);
  const fake_protocol::Sent& s = seam.sent[0];

  const std::vector<uint8_t> xml = XmlOf(package, seam.targetVersion);
  std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                   0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
  // The remaining length counts everything after itself, including the 4-byte XML length field.
  // With 100 bytes of XML and this 5-byte resource it is 4 + 100 + 5 = 109, pushed as 00 00 00 6D.
  const uint32_t remaining = static_cast<uint32_t>(4 + xml.size() + sizeof resource);
  for (int shift = 24; shift >= 0; shift -= 8) expected.push_back(static_cast<uint8_t>(remaining >> shift));
  for (int shift = 24; shift >= 0; shift -= 8) expected.push_back(static_cast<uint8_t>(xml.size() >> shift));
  expected.insert(expected.end(), xml.begin(), xml.end());
  expected.insert(expected.end(), resource, resource + sizeof resource);
  EXPECT_EQ(s.payload, expected);
  EXPECT_TRUE(fake_protocol::SameGuid(s.handler, kHandler));
  // No configuration file was written in this test, so this is the built-in default;
  // SenderTimeoutTest covers the configured values.
  EXPECT_EQ(s.timeout, 40u);
  EXPECT_EQ(s.identity(), "Motion");

  package->Release();
  sender->Release();
}

// The version is taken over when Connect succeeds, so each round sets it on the seam first and
// then connects a new sender.
TEST_F(SenderTest, XmlFollowsTheTargetFormatVersion) {
  for (uint32_t version : {1u, 2u}) {
    seam.targetVersion = version;
    seam.sent.clear();
    IuxAssemblySender* sender = NewSender();
    ASSERT_EQ(sender->Connect(GUID_NULL), S_OK);
    IuxAssembly* package = testing_support::NewPackage(u"A");
    ASSERT_EQ(sender->BlockingSend(package, 0, GUID_NULL, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(seam.sent.size(), 1u);
    // Compares two booleans, so the test works in both directions: version 1 must lack the element
    // and version 2 must have it.
    EXPECT_EQ(seam.sent[0].xml.find("<Assemblies") != std::string::npos, version >= 2) << version;
    EXPECT_EQ(seam.sent[0].resource.size(), 0u);
    EXPECT_EQ(std::vector<uint8_t>(seam.sent[0].xml.begin(), seam.sent[0].xml.end()),
              XmlOf(package, version));
    package->Release();
    sender->Release();
  }
}

// The return value only tells success from failure, and the protocol's exact code travels in
// status. A protocol result of S_FALSE is a success code, so the send returns S_OK while status
// still holds S_FALSE.
TEST_F(SenderTest, ProtocolFailuresAreSFalseWithTheCodeInStatus) {
  IuxAssemblySender* sender = NewSender();
  IuxAssembly* package = testing_support::NewPackage(u"A");
  const struct {
    HRESULT protocol;
    HRESULT result;
  } cases[] = {{VEXO_E_TIMEOUT, S_FALSE}, {E_ABORT, S_FALSE}, {VEXO_E_CONNECTION, S_FALSE},
               {S_OK, S_OK}, {S_FALSE, S_OK}};
  for (const auto& c : cases) {
    seam.queued.push_back(Answer::Fail(c.protocol));
    int32_t status = 12345;
    EXPECT_EQ(sender->BlockingSend(package, 1, GUID_NULL, nullptr, nullptr, &status), c.result)
        << std::hex << c.protocol;
    EXPECT_EQ(status, c.protocol);
  }
  // Status is optional.
  seam.queued.push_back(Answer::Fail(VEXO_E_TIMEOUT));
  EXPECT_EQ(sender->BlockingSend(package, 1, GUID_NULL, nullptr, nullptr, nullptr), S_FALSE);
  package->Release();
  sender->Release();
}

TEST_F(SenderTest, RepliesAreCopiedOnlyWhenAskedFor) {
  IuxAssemblySender* sender = NewSender();
  IuxAssembly* package = testing_support::NewPackage(u"A");

  // Asked for: a copy the caller frees.
  seam.queued.push_back(Answer::Reply({1, 2, 3}));
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(sender->BlockingSend(package, 3, GUID_NULL, &reply, &length, nullptr), S_OK);
  EXPECT_EQ(testing_support::TakeBlock(reply, length), (std::vector<uint8_t>{1, 2, 3}));

  // Not asked for (either pointer null): nothing written, the block is freed.
  seam.queued.push_back(Answer::Reply({9, 9}, VEXO_E_TIMEOUT));
  // A marker value: the send must leave it alone because the reply pointer is null. The answer
  // also carries a failure code, so the case covers a reply that arrives together with an error.
  length = 77;
  int32_t status = 0;
  EXPECT_EQ(sender->BlockingSend(package, 3, GUID_NULL, nullptr, &length, &status), S_FALSE);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(status, VEXO_E_TIMEOUT);
  seam.queued.push_back(Answer::Reply({9, 9}));
  // Any non-null address would do here. It is only compared afterwards, never read through, and
  // shows that the reply pointer is not touched when no length is asked for.
  reply = reinterpret_cast<uint8_t*>(&length);
  EXPECT_EQ(sender->BlockingSend(package, 3, GUID_NULL, &reply, nullptr, nullptr), S_OK);
  EXPECT_EQ(reply, reinterpret_cast<uint8_t*>(&length));

  // An empty reply block is no reply.
  seam.queued.push_back(Answer::Reply({}));
  reply = nullptr;
  length = 5;
  EXPECT_EQ(sender->BlockingSend(package, 3, GUID_NULL, &reply, &length, nullptr), S_OK);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(length, 5u);

  package->Release();
  sender->Release();
}

// The writer's refusal is the writer's failure: S_FALSE, its code in status.
TEST_F(SenderTest, APackageTheWriterRefusesIsNotSent) {
  IuxAssemblySender* sender = NewSender();
  IuxAssembly* package = testing_support::NewPackage(u"A");
  // U+0007 is a control character that XML 1.0 cannot carry, not even as a character reference, so
  // the writer has to refuse this name.
  ASSERT_EQ(package->SetName(u"bell \u0007"), S_OK);
  int32_t status = 0;
  EXPECT_EQ(sender->BlockingSend(package, 0, GUID_NULL, nullptr, nullptr, &status), S_FALSE);
  EXPECT_EQ(static_cast<uint32_t>(status), 0x8ABC700Fu);
  EXPECT_EQ(sender->BlockingSend(package, 0, GUID_NULL, nullptr, nullptr, nullptr), S_FALSE);
  EXPECT_TRUE(seam.sent.empty());
  package->Release();
  sender->Release();
}

TEST_F(SenderTest, AReplyCopyThatCannotBeMadeIsOutOfMemory) {
  IuxAssemblySender* sender = NewSender();
  IuxAssembly* package = testing_support::NewPackage(u"A");
  // The failure is armed from inside the answer, after the payload has been built and handed over.
  // Arming it before the call would hit the sender's earlier allocations instead, which the next
  // test covers.
  seam.respond = [](const fake_protocol::Sent&) {
    // The next allocation is the sender's copy of this reply.
    qo::vok::osdep::SetAllocationFailures(0, 1);
    return Answer::Reply({1, 2, 3, 4});
  };
  uint8_t* reply = reinterpret_cast<uint8_t*>(&seam);
  uint32_t length = 0;
  int32_t status = 1;
  // The exchange itself worked, so status is S_OK, and the failure to copy is the sender's own, so
  // it comes back as the return value. The reply pointer starts non-null to show that it is
  // cleared.
  EXPECT_EQ(sender->BlockingSend(package, 3, GUID_NULL, &reply, &length, &status), E_OUTOFMEMORY);
  qo::vok::osdep::SetAllocationFailures(0, 0);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(status, S_OK);
  package->Release();
  sender->Release();
}

TEST_F(SenderTest, AnAllocationThatFailsOnTheWaySendsNothing) {
  IuxAssemblySender* sender = NewSender();
  IuxAssembly* package = testing_support::NewPackage(u"A");
  // Every allocation from the k-th on fails, for growing k, until the send
  // gets through: before that, each attempt is out of memory, reported as
  // the sender's own failure or (the writer's) in status, and sends nothing.
  unsigned skip = 0;
  for (; skip < 64; ++skip) {
    // Reset in each round, so that a code left by an earlier attempt cannot satisfy the S_FALSE
    // half of the check.
    int32_t status = 0;
    qo::vok::osdep::SetAllocationFailures(skip, 1000);
    const HRESULT hr = sender->BlockingSend(package, 0, GUID_NULL, nullptr, nullptr, &status);
    // Switched off before the checks, so that they and the next round run with a working
    // allocator.
    qo::vok::osdep::SetAllocationFailures(0, 0);
    if (!seam.sent.empty()) break;
    EXPECT_TRUE(hr == E_OUTOFMEMORY || (hr == S_FALSE && status == E_OUTOFMEMORY))
        << skip << " " << std::hex << hr;
  }
  // Above 0 means at least one attempt really failed; below 64 means the loop ended because a send
  // got through and not because it ran out of rounds.
  EXPECT_GT(skip, 0u);
  EXPECT_LT(skip, 64u);
  package->Release();
  sender->Release();
}

// Separates the two ways of failing: a null package is refused by the return value with status
// left at 3, while a writer's refusal returns S_FALSE and puts its code in status.
TEST_F(SenderTest, OwnFailuresAreNegativeAndSendNothing) {
  IuxAssemblySender* sender = NewSender();
  int32_t status = 3;
  EXPECT_EQ(sender->BlockingSend(nullptr, 0, GUID_NULL, nullptr, nullptr, &status), E_POINTER);
  EXPECT_EQ(status, 3);
  // A package the writer refuses (no identity) is reported in status.
  IuxAssembly* empty = nullptr;
  ASSERT_EQ(CreateAssemblyPackage(&empty), S_OK);
  EXPECT_EQ(sender->BlockingSend(empty, 0, GUID_NULL, nullptr, nullptr, &status), S_FALSE);
  EXPECT_EQ(status, VEXO_E_BAD_IDENTITY);
  EXPECT_TRUE(seam.sent.empty());
  empty->Release();
  sender->Release();
}

TEST_F(SenderTest, ConnectMakesAnIdForGuidNullAndPassesOthersOn) {
  IuxAssemblySender* sender = NewSender();
  ASSERT_EQ(sender->Connect(GUID_NULL), S_OK);
  ASSERT_EQ(seam.connections.size(), 1u);
  EXPECT_FALSE(fake_protocol::SameGuid(seam.connections[0], GUID_NULL));
  ASSERT_EQ(sender->Disconnect(), S_OK);
  ASSERT_EQ(sender->Connect(kTransaction), S_OK);
  ASSERT_EQ(seam.connections.size(), 2u);
  EXPECT_TRUE(fake_protocol::SameGuid(seam.connections[1], kTransaction));
  sender->Release();
}

// Works on the concrete class, because the factory would hide the state before Initialize.
// CreateInstance hands the object out without a reference for the caller, hence the AddRef that
// the final Release balances.
TEST_F(SenderTest, ConnectResultIsTheProtocolsAndTheVersionIsKept) {
  CQOComObject<CAssemblyPackageSender>* sender = nullptr;
  ASSERT_EQ(CQOComObject<CAssemblyPackageSender>::CreateInstance(&sender), S_OK);
  sender->AddRef();
  uint32_t version = 0;
  EXPECT_EQ(sender->GetTargetVersion(nullptr), E_POINTER);
  // Before any connection the version is a defined one.
  EXPECT_EQ(sender->GetTargetVersion(&version), S_OK);
  EXPECT_EQ(version, 1u);
  EXPECT_EQ(sender->Connect(GUID_NULL), E_FAIL);  // no protocol yet
  EXPECT_EQ(sender->Disconnect(), E_FAIL);
  ASSERT_EQ(sender->Initialize(u"t"), S_OK);

  seam.connectResult = VEXO_E_TIMEOUT;
  // The failing connect offers version 9 too. The sender must stay at 1 until a connect succeeds,
  // and only then report 9.
  seam.targetVersion = 9;
  EXPECT_EQ(sender->Connect(GUID_NULL), VEXO_E_TIMEOUT);
  EXPECT_EQ(sender->GetTargetVersion(&version), S_OK);
  EXPECT_EQ(version, 1u);
  EXPECT_EQ(sender->Disconnect(), S_OK);
  seam.connectResult = S_OK;
  EXPECT_EQ(sender->Connect(GUID_NULL), S_OK);
  EXPECT_EQ(sender->GetTargetVersion(&version), S_OK);
  EXPECT_EQ(version, 9u);
  sender->Release();
}

// Covers bad arguments first, then a protocol that cannot be created. Each refusal must become a
// result code, leave the out pointer null and, by the live count at the end, leave no protocol
// behind.
TEST_F(SenderTest, CreationRefusalsAndNullArguments) {
  IuxAssemblySender* sender = reinterpret_cast<IuxAssemblySender*>(&seam);
  EXPECT_EQ(CreateAssemblyPackageSender2(u"t", nullptr), E_POINTER);
  EXPECT_EQ(CreateAssemblyPackageSender2(nullptr, &sender), E_POINTER);
  EXPECT_EQ(CreateAssemblyPackageSender(nullptr, nullptr), E_POINTER);
  const struct {
    Seam::Refusal refusal;
    HRESULT result;
  } cases[] = {{Seam::Refusal::kServiceFailure, static_cast<HRESULT>(qo::vok::exception::ServiceFailure().getErrorCode())},
               {Seam::Refusal::kMultipleRegistration, static_cast<HRESULT>(0x8ABC700Cu)},
               {Seam::Refusal::kBadAlloc, E_OUTOFMEMORY}};
  for (const auto& c : cases) {
    seam.refusal = c.refusal;
    sender = nullptr;
    EXPECT_EQ(CreateAssemblyPackageSender2(u"t", &sender), c.result);
    EXPECT_EQ(sender, nullptr);
  }
  EXPECT_EQ(seam.live, 0);
}

TEST_F(SenderTest, NarrowTargetReachesTheProtocol) {
  IuxAssemblySender* sender = nullptr;
  ASSERT_EQ(CreateAssemblyPackageSender("10.1.2.3", &sender), S_OK);
  ASSERT_EQ(seam.hosts.size(), 1u);
  EXPECT_EQ(seam.hosts[0], u"10.1.2.3");
  sender->Release();
  // The narrow factory takes a null target as an empty host name, unlike the wide one, which
  // answers E_POINTER.
  ASSERT_EQ(CreateAssemblyPackageSender(nullptr, &sender), S_OK);
  EXPECT_EQ(seam.hosts[1], u"");
  sender->Release();
}

// QueryInterface adds a second reference, so only the second Release destroys the sender. Connect
// is never called, yet one disconnect is counted: destruction disconnects regardless.
TEST_F(SenderTest, ReleaseDisconnectsAndDestroysTheProtocol) {
  IuxAssemblySender* sender = NewSender();
  EXPECT_EQ(seam.live, 1);
  void* same = nullptr;
  EXPECT_EQ(sender->QueryInterface(IID_IuxAssemblySender, &same), S_OK);
  EXPECT_EQ(same, sender);
  sender->Release();
  EXPECT_EQ(sender->Release(), 0u);
  EXPECT_EQ(seam.live, 0);
  EXPECT_EQ(seam.disconnects, 1);
}

// A plain TEST, since each case needs its own controller root with the file written before the
// sender exists. A missing file, text, a negative number and a wrong section all fall back to 40.
TEST(SenderTimeoutTest, DefaultSendTimeoutComesFromTheConfigurationFile) {
  const struct {
    const char* text;  // null: no file
    uint32_t timeout;
  } cases[] = {{nullptr, 40},
               {"[General]\nDefaultSendTimeout=120\n", 120},
               {"[General]\nDefaultSendTimeout=abc\n", 40},
               {"[General]\nDefaultSendTimeout=-5\n", 40},
               {"[Other]\nDefaultSendTimeout=7\n", 40}};
  for (const auto& c : cases) {
    ControllerRoot root;
    if (c.text != nullptr) root.config(c.text);
    Seam seam;
    IuxAssemblySender* sender = NewSender();
    IuxAssembly* package = testing_support::NewPackage(u"A");
    EXPECT_EQ(sender->BlockingSend(package, 0, GUID_NULL, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(seam.sent.size(), 1u);
    EXPECT_EQ(seam.sent[0].timeout, c.timeout) << (c.text ? c.text : "(none)");
    package->Release();
    sender->Release();
  }
}

// Declares no Seam, so no double answers for the protocol. Connect returns the connection error
// directly, while BlockingSend reports it through status, as it does for other protocol failures.
TEST(ModuleHostProtocolTest, WithoutANetworkingCoreEveryOperationFailsAsAnUnreachableTarget) {
  ControllerRoot root;
  IuxAssemblySender* sender = NewSender();
  ASSERT_NE(sender, nullptr);
  EXPECT_EQ(sender->Connect(GUID_NULL), VEXO_E_CONNECTION);
  IuxAssembly* package = testing_support::NewPackage(u"A");
  int32_t status = 0;
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(sender->BlockingSend(package, 0, GUID_NULL, &reply, &length, &status), S_FALSE);
  EXPECT_EQ(status, VEXO_E_CONNECTION);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(sender->Disconnect(), S_OK);
  package->Release();
  sender->Release();

  IuxAssemblyHostEndPoint2* endpoint = nullptr;
  ASSERT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 0, u"10.0.0.9", &endpoint), S_OK);
  EXPECT_EQ(endpoint->LockTarget(), VEXO_E_CONNECTION);
  // S_FALSE here means that the failed LockTarget has not left the endpoint locked.
  EXPECT_EQ(endpoint->CheckLock(), S_FALSE);
  endpoint->Release();
}

}  // namespace

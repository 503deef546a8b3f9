// The public header's C view against its C++ view: callers compiled as C
// (tests/c/abi_compile.c) call every slot of C++ objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "c/abi_drive.h"
#include "qo/deploy/endpoint/host/QOComObject.h"

namespace {

using testing::Return;
using testing::StrictMock;
using testing::Truly;

// All sixteen bytes differ, so a GUID that arrives shifted, truncated or with swapped halves
// cannot compare equal.
const GUID kProbeGuid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};

// Used where a GUID is passed by value: the callee gets a copy, so there is no address to match
// and the contents must be compared. A GUID has no padding, which makes memcmp over its whole size
// valid.
bool IsProbeGuid(const GUID& g) { return std::memcmp(&g, &kProbeGuid, sizeof g) == 0; }

// The argument area the C callers point into; never dereferenced.
struct ArgArea {
  // Only addresses inside this block matter. The mocks compare the pointers they receive with the
  // expected places and never read through them.
  alignas(8) unsigned char bytes[ABI_ARG_AREA] = {};

  template <class T>
  T At(int slot, int k) {
    // Gives the address that stands for pointer argument k of a slot. The C driver gets the same
    // block, and a test passes only if it hands over the very same address, so a swapped or
    // shifted argument shows up as a mismatch.
    return reinterpret_cast<T>(bytes + ABI_ARG_OFFSET(slot, k));
  }
  // Returns a reference and not a copy, because the tests match it with testing::Ref, which
  // compares addresses. That proves the C caller's pointer arrives as the C++ reference parameter.
  const IID& Iid() { return *reinterpret_cast<const IID*>(bytes + ABI_ARG_OFFSET(0, 0)); }
};

// Gives each slot its own return value, for example 0x10E for slot 14, so that an answer from the
// wrong slot can be told apart.
HRESULT Code(int slot) { return static_cast<HRESULT>(0x100 + slot); }

// The result arrays start out as zeros, so this also catches a slot the driver never called: its
// entry would still be 0 instead of 0x100 plus its number.
void ExpectEverySlotAnswered(const uint32_t* results, int slots) {
  for (int s = 0; s < slots; ++s) EXPECT_EQ(0x100u + s, results[s]) << "slot " << s;
}

// The slot numbers come from the order of declaration in the interface, not from the order here;
// keeping both alike only helps the reader match them with the numbers in the test. The override
// on each method turns a changed signature in the header into a compile error instead of a new,
// unrelated method.
class MockAssembly : public IuxAssembly {
 public:
  MOCK_METHOD(HRESULT, QueryInterface, (const IID&, void**), (override));
  MOCK_METHOD(uint32_t, AddRef, (), (override));
  MOCK_METHOD(uint32_t, Release, (), (override));
  MOCK_METHOD(HRESULT, GetIdentity, (VEXO_WCHAR**), (override));
  MOCK_METHOD(HRESULT, SetIdentity, (const VEXO_WCHAR*), (override));
  MOCK_METHOD(HRESULT, GetOwner, (VEXO_WCHAR**), (override));
  MOCK_METHOD(HRESULT, SetOwner, (const VEXO_WCHAR*), (override));
  MOCK_METHOD(HRESULT, GetName, (VEXO_WCHAR**), (override));
  MOCK_METHOD(HRESULT, SetName, (const VEXO_WCHAR*), (override));
  MOCK_METHOD(HRESULT, GetSignature, (VEXO_WCHAR**), (override));
  MOCK_METHOD(HRESULT, SetSignature, (const VEXO_WCHAR*), (override));
  MOCK_METHOD(HRESULT, GetVersion, (VEXO_WCHAR**), (override));
  MOCK_METHOD(HRESULT, SetVersion, (const VEXO_WCHAR*), (override));
  MOCK_METHOD(HRESULT, GetDestinationPath, (VEXO_WCHAR**), (override));
  MOCK_METHOD(HRESULT, SetDestinationPath, (const VEXO_WCHAR*), (override));
  MOCK_METHOD(HRESULT, GetHandlerId, (GUID*), (override));
  MOCK_METHOD(HRESULT, SetHandlerId, (GUID), (override));
  MOCK_METHOD(HRESULT, GetResource, (uint8_t**, uint32_t*), (override));
  MOCK_METHOD(HRESULT, SetResource, (const uint8_t*, uint32_t), (override));
  MOCK_METHOD(HRESULT, GetDependencies, (VEXO_WCHAR***, uint32_t*), (override));
  MOCK_METHOD(HRESULT, AddDependency, (const VEXO_WCHAR*), (override));
  MOCK_METHOD(HRESULT, DeleteDependency, (const VEXO_WCHAR*), (override));
  MOCK_METHOD(HRESULT, DeleteDependencies, (), (override));
  MOCK_METHOD(HRESULT, GetCustomMetaData, (uint8_t**, uint32_t*), (override));
  MOCK_METHOD(HRESULT, SetCustomMetaData, (const uint8_t*, uint32_t), (override));
};

// Six slots, of which BlockingSend is the demanding one: it mixes pointers, a number and a GUID by
// value in one call.
class MockSender : public IuxAssemblySender {
 public:
  MOCK_METHOD(HRESULT, QueryInterface, (const IID&, void**), (override));
  MOCK_METHOD(uint32_t, AddRef, (), (override));
  MOCK_METHOD(uint32_t, Release, (), (override));
  MOCK_METHOD(HRESULT, Connect, (GUID), (override));
  MOCK_METHOD(HRESULT, BlockingSend,
              (IuxAssembly*, uint32_t, GUID, uint8_t**, uint32_t*, int32_t*), (override));
  MOCK_METHOD(HRESULT, Disconnect, (), (override));
};

// Mocks the third endpoint interface, so that a single object answers slots 0 to 24, including the
// upload transactions and the dialog site at the end of the table.
class MockEndPoint : public IuxAssemblyHostEndPoint3 {
 public:
  MOCK_METHOD(HRESULT, QueryInterface, (const IID&, void**), (override));
  MOCK_METHOD(uint32_t, AddRef, (), (override));
  MOCK_METHOD(uint32_t, Release, (), (override));
  MOCK_METHOD(HRESULT, LockTarget, (), (override));
  MOCK_METHOD(HRESULT, UnlockTarget, (), (override));
  MOCK_METHOD(HRESULT, AddItemToDeploy, (IuxAssembly*, _deployState), (override));
  MOCK_METHOD(HRESULT, GetItemsAddedForDeploy, (IuxAssembly***, uint32_t*), (override));
  MOCK_METHOD(HRESULT, BeginDeployTransaction, (uint32_t*, int32_t*), (override));
  MOCK_METHOD(HRESULT, DeployNextItem, (_currentItemStatus*, VEXO_WCHAR**, int32_t*),
              (override));
  MOCK_METHOD(HRESULT, EndDeployTransaction, (int32_t*), (override));
  MOCK_METHOD(HRESULT, Upload, (const VEXO_WCHAR*, IuxAssembly**, int32_t*), (override));
  MOCK_METHOD(HRESULT, UploadAll, (IuxAssembly***, uint32_t*, int32_t*), (override));
  MOCK_METHOD(HRESULT, AddItemToUndeploy, (const VEXO_WCHAR*, const VEXO_WCHAR*), (override));
  MOCK_METHOD(HRESULT, GetItemsAddedForUndeploy, (VEXO_WCHAR***, VEXO_WCHAR***, uint32_t*),
              (override));
  MOCK_METHOD(HRESULT, BeginUndeployTransaction, (uint32_t*, int32_t*), (override));
  MOCK_METHOD(HRESULT, UndeployNextItem, (_currentItemStatus*, VEXO_WCHAR**, int32_t*),
              (override));
  MOCK_METHOD(HRESULT, UndeployAll,
              (_currentItemStatus**, uint32_t*, VEXO_WCHAR***, uint32_t*, int32_t*), (override));
  MOCK_METHOD(HRESULT, EndUndeployTransaction, (int32_t*), (override));
  MOCK_METHOD(HRESULT, GetDeployedAssembly, (const VEXO_WCHAR*, IuxAssembly**), (override));
  MOCK_METHOD(HRESULT, GetAllDeployedAssemblies, (IuxAssembly***, uint32_t*), (override));
  MOCK_METHOD(HRESULT, GetTargetIp, (VEXO_WCHAR**), (override));
  MOCK_METHOD(HRESULT, CheckLock, (), (override));
  MOCK_METHOD(HRESULT, BeginUploadTransaction, (int32_t*), (override));
  MOCK_METHOD(HRESULT, EndUploadTransaction, (int32_t*), (override));
  MOCK_METHOD(HRESULT, SetDeployDialogSite, (IuxDeployDialogSite*), (override));
};

// Each C slot call must land on the C++ method of the same slot, with every
// argument intact (also those after a GUID passed by value).
TEST(PublicHeaderAbiTest, AssemblySlotsLineUpWithTheCTable) {
  // Strict, so that a call without an expectation fails the test. With a plain mock, a C call
  // landing on a wrong slot would only give a warning.
  StrictMock<MockAssembly> m;
  ArgArea a;
  {
    // Expectations set while this object lives must be met in the order written. The inner block
    // ends before the driver runs, but the order stays in force for the expectations already made.
    testing::InSequence order;
    EXPECT_CALL(m, QueryInterface(testing::Ref(a.Iid()), a.At<void**>(0, 1)))
        .WillOnce(Return(Code(0)));
    // AddRef and Release return uint32_t and not HRESULT, so their values are spelled out instead
    // of coming from Code; they follow the same 0x100 plus slot pattern.
    EXPECT_CALL(m, AddRef()).WillOnce(Return(0x101u));
    EXPECT_CALL(m, Release()).WillOnce(Return(0x102u));
    EXPECT_CALL(m, GetIdentity(a.At<VEXO_WCHAR**>(3, 0))).WillOnce(Return(Code(3)));
    EXPECT_CALL(m, SetIdentity(a.At<const VEXO_WCHAR*>(4, 0))).WillOnce(Return(Code(4)));
    EXPECT_CALL(m, GetOwner(a.At<VEXO_WCHAR**>(5, 0))).WillOnce(Return(Code(5)));
    EXPECT_CALL(m, SetOwner(a.At<const VEXO_WCHAR*>(6, 0))).WillOnce(Return(Code(6)));
    EXPECT_CALL(m, GetName(a.At<VEXO_WCHAR**>(7, 0))).WillOnce(Return(Code(7)));
    EXPECT_CALL(m, SetName(a.At<const VEXO_WCHAR*>(8, 0))).WillOnce(Return(Code(8)));
    EXPECT_CALL(m, GetSignature(a.At<VEXO_WCHAR**>(9, 0))).WillOnce(Return(Code(9)));
    EXPECT_CALL(m, SetSignature(a.At<const VEXO_WCHAR*>(10, 0))).WillOnce(Return(Code(10)));
    EXPECT_CALL(m, GetVersion(a.At<VEXO_WCHAR**>(11, 0))).WillOnce(Return(Code(11)));
    EXPECT_CALL(m, SetVersion(a.At<const VEXO_WCHAR*>(12, 0))).WillOnce(Return(Code(12)));
    EXPECT_CALL(m, GetDestinationPath(a.At<VEXO_WCHAR**>(13, 0))).WillOnce(Return(Code(13)));
    EXPECT_CALL(m, SetDestinationPath(a.At<const VEXO_WCHAR*>(14, 0)))
        .WillOnce(Return(Code(14)));
    EXPECT_CALL(m, GetHandlerId(a.At<GUID*>(15, 0))).WillOnce(Return(Code(15)));
    // The GUID travels by value, and calling conventions differ in how they pass a 16-byte
    // structure. This is where a C and a C++ declaration could compile and still disagree.
    EXPECT_CALL(m, SetHandlerId(Truly(IsProbeGuid))).WillOnce(Return(Code(16)));
    // The second index numbers the pointer arguments within one slot: 0 is the data pointer and 1
    // the length pointer.
    EXPECT_CALL(m, GetResource(a.At<uint8_t**>(17, 0), a.At<uint32_t*>(17, 1)))
        .WillOnce(Return(Code(17)));
    // The length is a plain number, so it has no place in the argument area; ABI_SIZE gives the
    // value expected for the slot.
    EXPECT_CALL(m, SetResource(a.At<const uint8_t*>(18, 0), ABI_SIZE(18)))
        .WillOnce(Return(Code(18)));
    EXPECT_CALL(m, GetDependencies(a.At<VEXO_WCHAR***>(19, 0), a.At<uint32_t*>(19, 1)))
        .WillOnce(Return(Code(19)));
    EXPECT_CALL(m, AddDependency(a.At<const VEXO_WCHAR*>(20, 0))).WillOnce(Return(Code(20)));
    EXPECT_CALL(m, DeleteDependency(a.At<const VEXO_WCHAR*>(21, 0)))
        .WillOnce(Return(Code(21)));
    EXPECT_CALL(m, DeleteDependencies()).WillOnce(Return(Code(22)));
    EXPECT_CALL(m, GetCustomMetaData(a.At<uint8_t**>(23, 0), a.At<uint32_t*>(23, 1)))
        .WillOnce(Return(Code(23)));
    EXPECT_CALL(m, SetCustomMetaData(a.At<const uint8_t*>(24, 0), ABI_SIZE(24)))
        .WillOnce(Return(Code(24)));
  }
  // One entry for each slot from 0 to 24. When the interface gains a method, this size, the count
  // checked below and the C driver have to change together.
  uint32_t results[25] = {};
  AbiDriveAssembly(&m, a.bytes, &kProbeGuid, results);
  ExpectEverySlotAnswered(results, 25);
}

TEST(PublicHeaderAbiTest, SenderSlotsLineUpWithTheCTable) {
  StrictMock<MockSender> m;
  ArgArea a;
  {
    testing::InSequence order;
    EXPECT_CALL(m, QueryInterface(testing::Ref(a.Iid()), a.At<void**>(0, 1)))
        .WillOnce(Return(Code(0)));
    EXPECT_CALL(m, AddRef()).WillOnce(Return(0x101u));
    EXPECT_CALL(m, Release()).WillOnce(Return(0x102u));
    EXPECT_CALL(m, Connect(Truly(IsProbeGuid))).WillOnce(Return(Code(3)));
    // The three pointers after the GUID are the point of this slot: if the two sides disagreed on
    // how the GUID is passed, these would arrive displaced. The index counts pointers only, so the
    // number and the GUID are skipped and the pointers run 0, then 1 to 3.
    EXPECT_CALL(m, BlockingSend(a.At<IuxAssembly*>(4, 0), ABI_SIZE(4), Truly(IsProbeGuid),
                                a.At<uint8_t**>(4, 1), a.At<uint32_t*>(4, 2),
                                a.At<int32_t*>(4, 3)))
        .WillOnce(Return(Code(4)));
    EXPECT_CALL(m, Disconnect()).WillOnce(Return(Code(5)));
  }
  uint32_t results[6] = {};
  AbiDriveSender(&m, a.bytes, &kProbeGuid, results);
  ExpectEverySlotAnswered(results, 6);
}

// Same scheme as the two tests above, over the longest parameter lists. No method here takes a
// GUID by value, so the driver gets none.
TEST(PublicHeaderAbiTest, EndPointSlotsLineUpWithTheCTable) {
  StrictMock<MockEndPoint> m;
  ArgArea a;
  {
    testing::InSequence order;
    EXPECT_CALL(m, QueryInterface(testing::Ref(a.Iid()), a.At<void**>(0, 1)))
        .WillOnce(Return(Code(0)));
    EXPECT_CALL(m, AddRef()).WillOnce(Return(0x101u));
    EXPECT_CALL(m, Release()).WillOnce(Return(0x102u));
    EXPECT_CALL(m, LockTarget()).WillOnce(Return(Code(3)));
    EXPECT_CALL(m, UnlockTarget()).WillOnce(Return(Code(4)));
    // The state is passed by value as an enumeration, so the C and C++ views must also agree on
    // its size and on the value of this constant.
    EXPECT_CALL(m, AddItemToDeploy(a.At<IuxAssembly*>(5, 0), VEXO_DEPLOY_STATE_DEPLOY))
        .WillOnce(Return(Code(5)));
    EXPECT_CALL(m, GetItemsAddedForDeploy(a.At<IuxAssembly***>(6, 0), a.At<uint32_t*>(6, 1)))
        .WillOnce(Return(Code(6)));
    EXPECT_CALL(m, BeginDeployTransaction(a.At<uint32_t*>(7, 0), a.At<int32_t*>(7, 1)))
        .WillOnce(Return(Code(7)));
    EXPECT_CALL(m, DeployNextItem(a.At<_currentItemStatus*>(8, 0), a.At<VEXO_WCHAR**>(8, 1),
                                  a.At<int32_t*>(8, 2)))
        .WillOnce(Return(Code(8)));
    EXPECT_CALL(m, EndDeployTransaction(a.At<int32_t*>(9, 0))).WillOnce(Return(Code(9)));
    EXPECT_CALL(m, Upload(a.At<const VEXO_WCHAR*>(10, 0), a.At<IuxAssembly**>(10, 1),
                          a.At<int32_t*>(10, 2)))
        .WillOnce(Return(Code(10)));
    EXPECT_CALL(m, UploadAll(a.At<IuxAssembly***>(11, 0), a.At<uint32_t*>(11, 1),
                             a.At<int32_t*>(11, 2)))
        .WillOnce(Return(Code(11)));
    EXPECT_CALL(m, AddItemToUndeploy(a.At<const VEXO_WCHAR*>(12, 0),
                                     a.At<const VEXO_WCHAR*>(12, 1)))
        .WillOnce(Return(Code(12)));
    EXPECT_CALL(m, GetItemsAddedForUndeploy(a.At<VEXO_WCHAR***>(13, 0),
                                            a.At<VEXO_WCHAR***>(13, 1), a.At<uint32_t*>(13, 2)))
        .WillOnce(Return(Code(13)));
    EXPECT_CALL(m, BeginUndeployTransaction(a.At<uint32_t*>(14, 0), a.At<int32_t*>(14, 1)))
        .WillOnce(Return(Code(14)));
    EXPECT_CALL(m, UndeployNextItem(a.At<_currentItemStatus*>(15, 0),
                                    a.At<VEXO_WCHAR**>(15, 1), a.At<int32_t*>(15, 2)))
        .WillOnce(Return(Code(15)));
    // Five pointers in a row, the longest list in this table. Two of them have the type uint32_t*,
    // so only their distinct addresses can reveal that they were exchanged.
    EXPECT_CALL(m, UndeployAll(a.At<_currentItemStatus**>(16, 0), a.At<uint32_t*>(16, 1),
                               a.At<VEXO_WCHAR***>(16, 2), a.At<uint32_t*>(16, 3),
                               a.At<int32_t*>(16, 4)))
        .WillOnce(Return(Code(16)));
    EXPECT_CALL(m, EndUndeployTransaction(a.At<int32_t*>(17, 0))).WillOnce(Return(Code(17)));
    EXPECT_CALL(m, GetDeployedAssembly(a.At<const VEXO_WCHAR*>(18, 0),
                                       a.At<IuxAssembly**>(18, 1)))
        .WillOnce(Return(Code(18)));
    EXPECT_CALL(m, GetAllDeployedAssemblies(a.At<IuxAssembly***>(19, 0),
                                            a.At<uint32_t*>(19, 1)))
        .WillOnce(Return(Code(19)));
    EXPECT_CALL(m, GetTargetIp(a.At<VEXO_WCHAR**>(20, 0))).WillOnce(Return(Code(20)));
    EXPECT_CALL(m, CheckLock()).WillOnce(Return(Code(21)));
    EXPECT_CALL(m, BeginUploadTransaction(a.At<int32_t*>(22, 0))).WillOnce(Return(Code(22)));
    EXPECT_CALL(m, EndUploadTransaction(a.At<int32_t*>(23, 0))).WillOnce(Return(Code(23)));
    EXPECT_CALL(m, SetDeployDialogSite(a.At<IuxDeployDialogSite*>(24, 0)))
        .WillOnce(Return(Code(24)));
  }
  uint32_t results[25] = {};
  AbiDriveEndPoint(&m, a.bytes, results);
  ExpectEverySlotAnswered(results, 25);
}

// A C caller owning a framework object through the C view.
int g_destroyed = 0;

// The smallest object the framework can carry: it adds no methods and counts its destructions, so
// a test can see the exact moment the last reference goes.
class CNode : public IUnknown, public CQOComObjectRootEx<CQOComSingleThreadModel> {
  // The map lists IUnknown alone, so a query for another interface has to fail; the test relies on
  // this with IID_IuxAssembly.
  QO_BEGIN_COM_MAP(CNode)
  QO_COM_INTERFACE_ENTRY(IUnknown)
  QO_END_COM_MAP()

  virtual ~CNode() { ++g_destroyed; }
};

TEST(PublicHeaderAbiTest, CCallerCountsAFrameworkObject) {
  // The counter is global and would keep its value if the test ran again in the same process.
  g_destroyed = 0;
  CQOComObject<CNode>* node = nullptr;
  ASSERT_EQ(S_OK, CQOComObject<CNode>::CreateInstance(&node));
  IUnknown* unknown = nullptr;
  // CreateInstance leaves the count at 0, and this query takes the first reference. That is why
  // the AddRef further down returns 2 and not 3, and why no Release is made through node.
  ASSERT_EQ(S_OK, AbiQueryInterface(node, &IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(static_cast<IUnknown*>(node), unknown);
  // Starts as a valid pointer, so the null check afterwards proves that a failed query clears its
  // out argument.
  void* none = unknown;
  EXPECT_EQ(E_NOINTERFACE, AbiQueryInterface(unknown, &IID_IuxAssembly, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(2u, AbiAddRef(unknown));
  EXPECT_EQ(1u, AbiRelease(unknown));
  EXPECT_EQ(0, g_destroyed);
  // The last reference is dropped from C, and the C++ destructor must run within that call. From
  // here on node and unknown both dangle; only the global counter may be read.
  EXPECT_EQ(0u, AbiRelease(unknown));
  EXPECT_EQ(1, g_destroyed);
}

// The identifiers against their text forms.
std::string Text(const GUID& g) {
  // The text takes 38 characters, 32 digits, 4 hyphens and 2 braces, so with the terminator 39 of
  // the 40 bytes are used.
  char buf[40];
  // The first two bytes of Data4 form the fourth group and the other six the last one. The cast
  // gives Data1 the type that %X expects, whatever integer type the platform uses for it.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Compiled callers carry these identifiers as values, so a changed digit would make their queries
// fail with E_NOINTERFACE although everything still builds.
TEST(PublicHeaderAbiTest, InterfaceIdentifiers) {
  const struct {
    const GUID& id;
    const char* text;
  } ids[] = {
      {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
      {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {IID_IuxAssembly, "{AED70C65-FDE5-4628-945E-259FB58C1DB1}"},
      {IID_IuxAssemblySender, "{9C42FB0F-52C5-4C63-A916-E373944AA741}"},
      {IID_IuxAssemblyHostEndPoint, "{F264E79F-0E3C-4C5F-AEDE-8A3F8DE0DF11}"},
      {IID_IuxAssemblyHostEndPoint2, "{8ABACA6F-8E08-4A24-B963-1A46133DAE38}"},
      {IID_IuxAssemblyHostEndPoint3, "{33B0AB97-2206-45E7-8F4F-AF924D746811}"},
  };
  // Text returns a std::string, so the comparison is by content and not by pointer.
  for (const auto& entry : ids) EXPECT_EQ(entry.text, Text(entry.id));
}

// Failure codes have the top bit set and are negative as HRESULT, so the comparison is made on
// unsigned values: E_FAIL is 0x80004005.
TEST(PublicHeaderAbiTest, ResultCodes) {
  const struct {
    HRESULT code;
    uint32_t value;
  } codes[] = {
      {S_OK, 0x00000000u},          {S_FALSE, 0x00000001u},     {E_NOTIMPL, 0x80004001u},
      {E_NOINTERFACE, 0x80004002u}, {E_POINTER, 0x80004003u},   {E_ABORT, 0x80004004u},
      {E_FAIL, 0x80004005u},        {E_OUTOFMEMORY, 0x8007000Eu}, {E_INVALIDARG, 0x80070057u},
  };
  for (const auto& c : codes) EXPECT_EQ(c.value, static_cast<uint32_t>(c.code));
  EXPECT_TRUE(FAILED(VEXO_E_DEPLOY_FIRST));
  // S_FALSE is not zero but still counts as success, since the macros test only the sign. A caller
  // that compares with S_OK would take it for a failure.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

}  // namespace

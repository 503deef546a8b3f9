/*
 * Exercises reference counting, object creation, interface lookup and pointer assignment for the
 * COM base classes, using small stand-alone classes with their own interface maps. The fixture
 * gives each test a fresh probe, and the node and throwing classes write to it through a global
 * pointer as they are built and destroyed. Objects come out of CreateInstance with a count of
 * zero, so a test must take a reference, by AddRef or a successful query, before it may call
 * Release. Later tests pass hand-written maps straight to the lookup, replace real objects with
 * strict mocks, and run contract violations as death tests.
 */
#include "qo/deploy/endpoint/host/QOComObject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

namespace {

// A three-step interface chain, shaped like the endpoint's.
VEXO_DEFINE_GUID(IID_ITestA, 0x11111111, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8);
VEXO_DEFINE_GUID(IID_ITestB, 0x11111111, 0x0002, 0x0002, 1, 2, 3, 4, 5, 6, 7, 8);
VEXO_DEFINE_GUID(IID_ITestC, 0x11111111, 0x0003, 0x0003, 1, 2, 3, 4, 5, 6, 7, 8);
VEXO_DEFINE_GUID(IID_ITestOther, 0x22222222, 0x0004, 0x0004, 1, 2, 3, 4, 5, 6, 7, 8);
// Belongs to no interface and no map here, so a query for it must walk to the end and fail.
VEXO_DEFINE_GUID(IID_Unlisted, 0x33333333, 0x0005, 0x0005, 1, 2, 3, 4, 5, 6, 7, 8);

struct ITestA : IUnknown {
  virtual int A() = 0;
};
struct ITestB : ITestA {
  virtual int B() = 0;
};
struct ITestC : ITestB {
  virtual int C() = 0;
};
struct ITestOther : IUnknown {
  virtual int Other() = 0;
};

// What the objects' lifetimes looked like.
struct Probe {
  int constructed = 0;
  int destroyed = 0;
  uint32_t countInDestructor = 0;
};
// Must be set whenever a CTestNode or CThrowing is built or destroyed, since both write through it
// unchecked; such objects therefore have to die before TearDown clears it.
Probe* g_probe = nullptr;

class CTestNode : public IUnknown, public CQOComObjectRootEx<CQOComSingleThreadModel> {
  QO_BEGIN_COM_MAP(CTestNode)
  QO_COM_INTERFACE_ENTRY(IUnknown)
  QO_END_COM_MAP()

  CTestNode() { ++g_probe->constructed; }
  virtual ~CTestNode() {
    ++g_probe->destroyed;
    // Read here because the object's memory is gone once the last Release returns; the probe
    // outlives it.
    g_probe->countInDestructor = m_dwRef;
  }
  // Reaches counts near the 32-bit limit that no test could reach by calling AddRef.
  void ForceCount(uint32_t count) { m_dwRef = count; }
};

// Like the package: the only map entry also answers IUnknown.
class CTestPackage : public ITestA, public CQOComObjectRootEx<CQOComSingleThreadModel> {
  QO_BEGIN_COM_MAP(CTestPackage)
  QO_COM_INTERFACE_ENTRY(ITestA)
  QO_END_COM_MAP()

  virtual ~CTestPackage() = default;
  int A() override { return 1; }
};

// All three interfaces lie on one inheritance line, so one address can serve every entry of the
// map.
class CTestEndPoint : public CQOComObjectRootEx<CQOComSingleThreadModel>, public ITestC {
  QO_BEGIN_COM_MAP(CTestEndPoint)
  QO_COM_INTERFACE_ENTRY(ITestA)
  QO_COM_INTERFACE_ENTRY(ITestB)
  QO_COM_INTERFACE_ENTRY(ITestC)
  QO_END_COM_MAP()

  virtual ~CTestEndPoint() = default;
  int A() override { return 1; }
  int B() override { return 2; }
  int C() override { return 3; }
};

// Two interfaces, the second at a non-zero offset.
class CTwoFaces : public ITestA, public CQOComObjectRootEx<CQOComSingleThreadModel>,
                  public ITestOther {
  QO_BEGIN_COM_MAP(CTwoFaces)
  QO_COM_INTERFACE_ENTRY(ITestA)
  QO_COM_INTERFACE_ENTRY(ITestOther)
  QO_END_COM_MAP()

  virtual ~CTwoFaces() = default;
  int A() override { return 1; }
  int Other() override { return 7; }
};

struct Payload {
  // A member that owns heap memory: it is built before CThrowing's constructor body, so a throw
  // from that body destroys it although ~CThrowing does not run.
  std::vector<int> data = std::vector<int>(64, 1);
};

int g_throwWhat = 0;  // 1 bad_alloc, 2 runtime_error, 3 int

class CThrowing : public IUnknown, public CQOComObjectRootEx<CQOComSingleThreadModel> {
  QO_BEGIN_COM_MAP(CThrowing)
  QO_COM_INTERFACE_ENTRY(IUnknown)
  QO_END_COM_MAP()

  CThrowing() {
    // Counted before the throw, so failed attempts show up in the probe too.
    ++g_probe->constructed;
    if (g_throwWhat == 1) throw std::bad_alloc();
    if (g_throwWhat == 2) throw std::runtime_error("init");
    if (g_throwWhat == 3) throw 3;
  }
  virtual ~CThrowing() { ++g_probe->destroyed; }
  // Initialisation after creation, as the creators do it; may throw.
  HRESULT Initialize(bool fail) {
    if (fail) throw std::runtime_error("initialise");
    return S_OK;
  }
  Payload payload;
};

class ComObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { g_probe = &probe; }
  void TearDown() override { g_probe = nullptr; }

  // Returns an object nobody holds yet: its count is zero, and calling Release on it before taking
  // a reference aborts.
  template <class T>
  CQOComObject<T>* Make() {
    CQOComObject<T>* p = reinterpret_cast<CQOComObject<T>*>(0x1);
    EXPECT_EQ(S_OK, CQOComObject<T>::CreateInstance(&p));
    EXPECT_NE(nullptr, p);
    return p;
  }

  Probe probe;
};

TEST_F(ComObjectTest, CountsFromZeroAndLastReleaseDestroys) {
  CQOComObject<CTestNode>* p = Make<CTestNode>();
  EXPECT_EQ(1, probe.constructed);
  EXPECT_EQ(1u, p->AddRef());
  EXPECT_EQ(2u, p->AddRef());
  EXPECT_EQ(1u, p->Release());
  EXPECT_EQ(0, probe.destroyed);
  EXPECT_EQ(0u, p->Release());
  EXPECT_EQ(1, probe.destroyed);
  // The wrapper marks the dying object as referenced for T's destructor.
  EXPECT_EQ(1u, probe.countInDestructor);
}

TEST_F(ComObjectTest, ConstructorThatThrowsGivesOutOfMemoryAndNoObject) {
  for (int what : {1, 2, 3}) {
    SCOPED_TRACE(what);
    g_throwWhat = what;
    // The junk start value matters: only a CreateInstance that writes null on failure can pass the
    // check below.
    CQOComObject<CThrowing>* p = reinterpret_cast<CQOComObject<CThrowing>*>(0x1);
    EXPECT_EQ(E_OUTOFMEMORY, CQOComObject<CThrowing>::CreateInstance(&p));
    EXPECT_EQ(nullptr, p);
  }
  // The setting is global, so leaving it at 3 would make a later test's CThrowing fail to
  // construct.
  g_throwWhat = 0;
  EXPECT_EQ(3, probe.constructed);
  EXPECT_EQ(0, probe.destroyed);  // T's destructor never runs for a half-built T
}

// The creators take their reference before initialising, so that a throwing
// initialisation can still give the half-made object back.
TEST_F(ComObjectTest, ReferenceTakenBeforeInitialisationCleansUpWhenItThrows) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    // Assigns into the same probe object, so g_probe stays valid while the counts start again for
    // this pass.
    probe = Probe();
    CQOComObject<CThrowing>* p = Make<CThrowing>();
    // Count by path: on success 1 here, 2 after the query, 1 after the creator's Release, 0 when
    // out is released. On failure it goes 1, then 0, and that Release destroys the object.
    p->AddRef();
    HRESULT hr = E_FAIL;
    try {
      hr = p->Initialize(fail);
    } catch (const std::exception&) {
      hr = E_FAIL;
    }
    IUnknown* out = nullptr;
    if (SUCCEEDED(hr)) hr = p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&out));
    // Shared by both paths: it drops the creator's reference, which is the last one if
    // initialisation failed.
    p->Release();
    if (fail) {
      EXPECT_EQ(E_FAIL, hr);
      EXPECT_EQ(1, probe.destroyed);
    } else {
      ASSERT_EQ(S_OK, hr);
      EXPECT_EQ(0, probe.destroyed);
      EXPECT_EQ(0u, out->Release());
      EXPECT_EQ(1, probe.destroyed);
    }
  }
}

TEST_F(ComObjectTest, QueryInterfaceAlongAChainSharesOnePointer) {
  CQOComObject<CTestEndPoint>* p = Make<CTestEndPoint>();
  p->AddRef();
  void* unknown = nullptr;
  void* a = nullptr;
  void* c = nullptr;
  EXPECT_EQ(S_OK, p->QueryInterface(IID_IUnknown, &unknown));
  EXPECT_EQ(S_OK, p->QueryInterface(IID_ITestA, &a));
  EXPECT_EQ(S_OK, p->QueryInterface(IID_ITestC, &c));
  EXPECT_EQ(unknown, c);
  EXPECT_EQ(a, c);
  EXPECT_EQ(static_cast<ITestC*>(p), c);
  EXPECT_EQ(3, static_cast<ITestC*>(c)->C());
  // One reference for the creator and one per successful query.
  EXPECT_EQ(5u, p->AddRef());
  // Expects 4, 3, 2, 1 in turn; the Release after the loop brings the fifth reference down to
  // zero.
  for (uint32_t left = 4; left > 0; --left) EXPECT_EQ(left, p->Release());
  EXPECT_EQ(0u, p->Release());
}

TEST_F(ComObjectTest, FirstEntryAnswersIUnknown) {
  CQOComObject<CTestPackage>* p = Make<CTestPackage>();
  void* unknown = nullptr;
  void* a = nullptr;
  // No AddRef is needed first: the two queries take the count from 0 to 2, which the two releases
  // undo.
  EXPECT_EQ(S_OK, p->QueryInterface(IID_IUnknown, &unknown));
  EXPECT_EQ(S_OK, p->QueryInterface(IID_ITestA, &a));
  EXPECT_EQ(unknown, a);
  EXPECT_EQ(1u, p->Release());
  EXPECT_EQ(0u, p->Release());
}

TEST_F(ComObjectTest, UnknownIdentifierOrNullOutFails) {
  CQOComObject<CTestEndPoint>* p = Make<CTestEndPoint>();
  p->AddRef();
  // Starts non-null to show that a failed query clears the out pointer instead of leaving it
  // alone.
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(E_NOINTERFACE, p->QueryInterface(IID_Unlisted, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_NOINTERFACE, p->QueryInterface(IID_ITestOther, &out));
  EXPECT_EQ(E_POINTER, p->QueryInterface(IID_ITestA, nullptr));
  EXPECT_EQ(E_POINTER, p->QueryInterface(IID_IUnknown, nullptr));
  // None of the failures took a reference.
  EXPECT_EQ(0u, p->Release());
}

TEST_F(ComObjectTest, InterfaceAtAnOffsetIsFoundAndCounted) {
  CQOComObject<CTwoFaces>* p = Make<CTwoFaces>();
  ITestOther* other = nullptr;
  ASSERT_EQ(S_OK, p->QueryInterface(IID_ITestOther, reinterpret_cast<void**>(&other)));
  EXPECT_EQ(static_cast<ITestOther*>(p), other);
  // Both sides become void* so that raw addresses are compared; otherwise the test could not show
  // that the second interface really sits at an offset.
  EXPECT_NE(static_cast<void*>(static_cast<ITestA*>(p)), static_cast<void*>(other));
  EXPECT_EQ(7, other->Other());
  void* unknown = nullptr;
  // Asking through the offset interface must still give the first entry's address, because COM
  // clients compare IUnknown pointers to tell whether two interfaces belong to one object.
  ASSERT_EQ(S_OK, other->QueryInterface(IID_IUnknown, &unknown));
  EXPECT_EQ(static_cast<ITestA*>(p), unknown);
  // The two references were taken through different interfaces but share one count, so releasing
  // through either gives 1, then 0.
  EXPECT_EQ(1u, other->Release());
  EXPECT_EQ(0u, static_cast<IUnknown*>(unknown)->Release());
}

// Function entries: what they return decides whether the walk goes on.
struct FuncCall {
  void* object = nullptr;
  const _GUID* iid = nullptr;
  void** out = nullptr;
  uint32_t offset = 0;
  int calls = 0;
};
FuncCall g_call;
HRESULT g_funcResult = S_OK;
// Written to the out pointer whatever result the function returns, so a test can see who filled it
// last.
void* g_funcOut = nullptr;

// Stores the addresses of its arguments, not copies, so a test can check that the lookup passes
// the caller's own iid and out pointer through.
HRESULT TestEntryFunc(void* object, const _GUID& iid, void** out, uint32_t offset) {
  g_call.object = object;
  g_call.iid = &iid;
  g_call.out = out;
  g_call.offset = offset;
  ++g_call.calls;
  *out = g_funcOut;
  return g_funcResult;
}

TEST_F(ComObjectTest, FunctionEntriesDecideByTheirResult) {
  CQOComObject<CTestNode>* node = Make<CTestNode>();
  node->AddRef();
  void* object = static_cast<CTestNode*>(node);
  int marker = 0;
  // Never used as an interface; its address only marks an out pointer that the function filled.
  g_funcOut = &marker;

  struct Case {
    bool blind;       // the function entry matches every identifier
    HRESULT result;   // what the function returns
    HRESULT expected;
    bool fallsThrough;  // the walk reached the simple entry behind it
  };
  // S_OK ends the walk and S_FALSE continues it for both kinds of entry. A failure code differs:
  // from an entry naming the identifier it is returned at once, while from a blind entry it is
  // passed over.
  const Case cases[] = {
      {false, S_OK, S_OK, false},
      {false, E_FAIL, E_FAIL, false},
      {false, S_FALSE, S_OK, true},
      {true, S_OK, S_OK, false},
      {true, E_FAIL, S_OK, true},
      {true, S_FALSE, S_OK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blind << " " << c.result);
    // The simple entry behind the function names the same identifier, so out equal to object
    // proves that the walk went on. The function macro supplies its own trailing comma.
    const QOComIntmapEntry map[] = {
        {&IID_IUnknown, 0, kQOComEntrySimple},
        QO_COM_INTERFACE_ENTRY_FUNC(c.blind ? nullptr : &IID_ITestB, 12, TestEntryFunc)
        {&IID_ITestB, 0, kQOComEntrySimple},
        {nullptr, 0, kQOComEntryEnd}};
    g_call = FuncCall();
    g_funcResult = c.result;
    void* out = nullptr;
    EXPECT_EQ(c.expected,
              CQOComObjectRootBase::InternalQueryInterface(object, map, IID_ITestB, &out));
    EXPECT_EQ(1, g_call.calls);
    EXPECT_EQ(object, g_call.object);
    EXPECT_EQ(&IID_ITestB, g_call.iid);
    EXPECT_EQ(&out, g_call.out);
    EXPECT_EQ(12u, g_call.offset);
    if (c.fallsThrough) {
      EXPECT_EQ(object, out);
      // Only the simple entry took a reference on the node. TestEntryFunc takes none, so releasing
      // in the other cases would destroy the node early.
      node->Release();
    } else {
      EXPECT_EQ(static_cast<void*>(&marker), out);
    }
  }

  // A declining function entry and nothing behind it: no interface.
  const QOComIntmapEntry tail[] = {
      {&IID_IUnknown, 0, kQOComEntrySimple},
      QO_COM_INTERFACE_ENTRY_FUNC(nullptr, 0, TestEntryFunc)
      {nullptr, 0, kQOComEntryEnd}};
  g_funcResult = E_FAIL;
  void* out = nullptr;
  EXPECT_EQ(E_NOINTERFACE,
            CQOComObjectRootBase::InternalQueryInterface(object, tail, IID_ITestB, &out));
  // The function still writes the marker before declining, so null here means that the failed walk
  // cleared it.
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0u, node->Release());
}

// Does no counting of its own: the numbers returned are fixed by each test, and under StrictMock
// an unexpected call fails it.
class MockUnknown : public IUnknown {
 public:
  MOCK_METHOD(HRESULT, QueryInterface, (const IID&, void**), (override));
  MOCK_METHOD(uint32_t, AddRef, (), (override));
  MOCK_METHOD(uint32_t, Release, (), (override));
};

TEST(ComPtrAssignTest, ReferencesTheNewValueBeforeReleasingTheOld) {
  testing::StrictMock<MockUnknown> oldValue;
  testing::StrictMock<MockUnknown> newValue;
  {
    // Makes the order part of the expectation; without it, Release before AddRef would pass as
    // well.
    testing::InSequence order;
    EXPECT_CALL(newValue, AddRef()).WillOnce(testing::Return(2));
    EXPECT_CALL(oldValue, Release()).WillOnce(testing::Return(0));
  }
  IUnknown* slot = &oldValue;
  EXPECT_EQ(&newValue, ComPtrAssign(&slot, static_cast<IUnknown*>(&newValue)));
  EXPECT_EQ(&newValue, slot);
}

TEST(ComPtrAssignTest, NullOnEitherSideIsSkipped) {
  testing::StrictMock<MockUnknown> value;
  IUnknown* slot = nullptr;
  EXPECT_CALL(value, AddRef()).WillOnce(testing::Return(1));
  EXPECT_EQ(&value, ComPtrAssign(&slot, static_cast<IUnknown*>(&value)));
  // Settles the AddRef half now, so that the second assignment is judged by its Release alone.
  testing::Mock::VerifyAndClearExpectations(&value);
  EXPECT_CALL(value, Release()).WillOnce(testing::Return(0));
  EXPECT_EQ(nullptr, ComPtrAssign<IUnknown>(&slot, nullptr));
  EXPECT_EQ(nullptr, slot);
}

TEST_F(ComObjectTest, ComPtrAssignToItselfKeepsTheOnlyReference) {
  CQOComObject<CTestNode>* node = Make<CTestNode>();
  IUnknown* slot = nullptr;
  ComPtrAssign<IUnknown>(&slot, node);
  // Taking the new reference first moves the count 1, 2, 1. Releasing first would reach 0 and
  // destroy the node while the slot still pointed to it.
  ComPtrAssign(&slot, slot);
  EXPECT_EQ(0, probe.destroyed);
  EXPECT_EQ(node, slot);
  ComPtrAssign<IUnknown>(&slot, nullptr);
  EXPECT_EQ(1, probe.destroyed);
}

// The contract checks end the process: they only fire on a programming error.
using ComObjectDeathTest = ComObjectTest;

// EXPECT_DEATH runs its statement in a child process, so the forced counts and abandoned objects
// never reach this one.
TEST_F(ComObjectDeathTest, BrokenCountsAbort) {
  EXPECT_DEATH(
      {
        CQOComObject<CTestNode>* p = Make<CTestNode>();
        p->Release();
      },
      "Release without a reference");
  // The count is not zero here, yet 0x80000000 is refused with the same message as a missing
  // reference.
  EXPECT_DEATH(
      {
        CQOComObject<CTestNode>* p = Make<CTestNode>();
        p->ForceCount(0x80000000u);
        p->Release();
      },
      "Release without a reference");
  // One more reference would wrap 0xFFFFFFFF to 0, making a heavily held object look unreferenced.
  EXPECT_DEATH(
      {
        CQOComObject<CTestNode>* p = Make<CTestNode>();
        p->ForceCount(0xFFFFFFFFu);
        p->AddRef();
      },
      "exhausted count");
  EXPECT_DEATH(CQOComObject<CTestNode>::CreateInstance(nullptr), "without out");
}

TEST_F(ComObjectDeathTest, MalformedMapsAbort) {
  CQOComObject<CTestNode>* node = Make<CTestNode>();
  void* out = nullptr;
  const QOComIntmapEntry functionFirst[] = {
      QO_COM_INTERFACE_ENTRY_FUNC(&IID_ITestA, 0, TestEntryFunc)
      {nullptr, 0, kQOComEntryEnd}};
  // Only a function entry may leave out its identifier. The query below asks for ITestB so that
  // the walk passes the first entry and reaches the bad one.
  const QOComIntmapEntry blindSimple[] = {
      {&IID_ITestA, 0, kQOComEntrySimple},
      {nullptr, 0, kQOComEntrySimple},
      {nullptr, 0, kQOComEntryEnd}};
  EXPECT_DEATH(CQOComObjectRootBase::InternalQueryInterface(node, functionFirst, IID_ITestA, &out),
               "must start with a simple entry");
  EXPECT_DEATH(CQOComObjectRootBase::InternalQueryInterface(node, blindSimple, IID_ITestB, &out),
               "without iid");
  EXPECT_DEATH(
      CQOComObjectRootBase::InternalQueryInterface(nullptr, CTestNode::_GetEntries(), IID_ITestA,
                                                   &out),
      "null object");
  // The node still has a count of zero, so it needs a reference before Release can destroy it
  // without aborting.
  node->AddRef();
  node->Release();
}

}  // namespace

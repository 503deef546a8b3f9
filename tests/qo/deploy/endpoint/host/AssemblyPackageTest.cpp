/*
 * Exercises a package object through its IuxAssembly interface: creation and reference counts,
 * string fields, the handler id, byte blocks and the dependency set. Fixture tests get a fresh
 * package holding one reference and must end with exactly that one. Fields that share a contract
 * sit in tables of member function pointers, and one loop applies the same checks to each row.
 * Strings, blocks and lists read out belong to the caller, so they go through the Take helpers or
 * are freed by hand.
 */
#include "qo/deploy/endpoint/host/AssemblyPackage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qo/vok/AllocWideString.h"
#include "testing/CallerOwned.h"
#include "testing/References.h"

namespace {

using testing_support::RefCount;
using testing_support::Take;
using testing_support::TakeBlock;
using testing_support::TakeList;
using qo::vok::WChar;

// Owns the package's single reference for the length of one test. A body that gains further
// references, by AddRef or a successful QueryInterface, must release them before it returns.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, which is why the bodies use p
    // without a null check.
    ASSERT_EQ(CreateAssemblyPackage(&p), S_OK);
    ASSERT_NE(p, nullptr);
  }
  void TearDown() override {
    // TearDown runs even after a fatal failure in SetUp, so p can still be null.
    if (p != nullptr) {
      // A reference leaked by the test body would make this return 1 or more.
      EXPECT_EQ(p->Release(), 0u);
    }
  }

  std::vector<std::u16string> Dependencies() {
    WChar** list = nullptr;
    // No test expects this count, so a getter that succeeds without writing it cannot pass for an
    // empty set.
    uint32_t count = 0xFFFFFFFFu;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a vector.
    EXPECT_EQ(p->GetDependencies(&list, &count), S_OK);
    return TakeList(list, count);
  }

  IuxAssembly* p = nullptr;
};

// ---------------------------------------------------------------------------
// Creation, references and the interface map

TEST(PackageCreate, NullOutPointerCreatesNothing) {
  EXPECT_EQ(CreateAssemblyPackage(nullptr), E_POINTER);
  EXPECT_EQ(CAssemblyPackage::Create(nullptr), E_POINTER);
}

TEST(PackageCreate, TheCreatorsHandOutTheOnlyReference) {
  void* raw = nullptr;
  ASSERT_EQ(CAssemblyPackage::Create(&raw), S_OK);
  // The cast from void* is right only because Create stores the IuxAssembly pointer itself.
  IuxAssembly* p = static_cast<IuxAssembly*>(raw);
  // An answer of 2 shows that creation left the count at 1. After the second Release below p is
  // dangling.
  EXPECT_EQ(p->AddRef(), 2u);
  EXPECT_EQ(p->Release(), 1u);
  EXPECT_EQ(p->Release(), 0u);

  IuxAssembly* q = nullptr;
  ASSERT_EQ(CreateAssemblyPackage(&q), S_OK);
  EXPECT_EQ(RefCount(q), 1u);
  EXPECT_EQ(q->Release(), 0u);
}

// Each successful query adds a reference, so the count goes from 1 to 3 before the two are given
// back. Refused queries must add none and must clear the out pointer.
TEST_F(PackageTest, AnswersItsOwnInterfaceAndIUnknownOnly) {
  void* unknown = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<void*>(p));
  void* again = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_IuxAssembly, &again), S_OK);
  EXPECT_EQ(again, static_cast<void*>(p));
  EXPECT_EQ(RefCount(p), 3u);
  p->Release();
  p->Release();

  const IID* refused[] = {&IID_IuxAssemblySender, &IID_IuxAssemblyHostEndPoint,
                          &IID_IuxAssemblyHostEndPoint3, &GUID_NULL};
  for (const IID* iid : refused) {
    // Starts non-null only so that the null check below proves the refusal wrote to it.
    void* out = &again;
    EXPECT_EQ(p->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(p->QueryInterface(IID_IuxAssembly, nullptr), E_POINTER);
  EXPECT_EQ(RefCount(p), 1u);
}

// ---------------------------------------------------------------------------
// Strings

struct StringField {
  // Labels failures and also supplies the field's test value in EachStringFieldKeepsItsOwnCopy.
  // Names must differ between rows, or two mixed-up fields would go unnoticed.
  const char* name;
  HRESULT (IuxAssembly::*get)(WChar**);
  HRESULT (IuxAssembly::*set)(const WChar*);
};

// Each row must pair the getter and setter of one field, since text written through set is read
// back through get. A new row is picked up by both table-driven tests below.
const StringField kStringFields[] = {
    {"identity", &IuxAssembly::GetIdentity, &IuxAssembly::SetIdentity},
    {"owner", &IuxAssembly::GetOwner, &IuxAssembly::SetOwner},
    {"name", &IuxAssembly::GetName, &IuxAssembly::SetName},
    {"signature", &IuxAssembly::GetSignature, &IuxAssembly::SetSignature},
    {"version", &IuxAssembly::GetVersion, &IuxAssembly::SetVersion},
    {"destination path", &IuxAssembly::GetDestinationPath, &IuxAssembly::SetDestinationPath},
};

TEST_F(PackageTest, StringFieldsStartEmptyAndRefuseNullPointers) {
  for (const StringField& f : kStringFields) {
    SCOPED_TRACE(f.name);
    WChar* out = nullptr;
    ASSERT_EQ((p->*f.get)(&out), S_OK);
    ASSERT_NE(out, nullptr);  // empty, not null
    EXPECT_EQ(Take(out), u"");
    EXPECT_EQ((p->*f.get)(nullptr), E_POINTER);
    EXPECT_EQ((p->*f.set)(nullptr), E_POINTER);
  }
}

// All fields are set before the first is read. If two shared storage, the later value would show
// up under the earlier name in the second loop.
TEST_F(PackageTest, EachStringFieldKeepsItsOwnCopy) {
  for (const StringField& f : kStringFields) {
    std::u16string value = u"Value of ";
    // The names are plain ASCII, so widening them one character at a time is exact.
    for (const char* c = f.name; *c != 0; ++c) value += static_cast<char16_t>(*c);
    ASSERT_EQ((p->*f.set)(value.c_str()), S_OK);
    value[0] = u'X';  // the package copied the text
  }
  for (const StringField& f : kStringFields) {
    SCOPED_TRACE(f.name);
    WChar* out = nullptr;
    ASSERT_EQ((p->*f.get)(&out), S_OK);
    std::u16string expected = u"Value of ";
    for (const char* c = f.name; *c != 0; ++c) expected += static_cast<char16_t>(*c);
    EXPECT_EQ(Take(out), expected);
  }
  // A null refused leaves the value; the empty string is accepted, also as
  // identity.
  for (const StringField& f : kStringFields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ((p->*f.set)(nullptr), E_POINTER);
    WChar* out = nullptr;
    ASSERT_EQ((p->*f.get)(&out), S_OK);
    // Only survival of the refusal matters here; the exact text was compared in the loop before.
    EXPECT_NE(Take(out), u"");
    ASSERT_EQ((p->*f.set)(u""), S_OK);
    ASSERT_EQ((p->*f.get)(&out), S_OK);
    EXPECT_EQ(Take(out), u"");
  }
}

TEST_F(PackageTest, SettingAStringFromItsOwnCopyKeepsIt) {
  ASSERT_EQ(p->SetName(u"Controller app"), S_OK);
  WChar* out = nullptr;
  ASSERT_EQ(p->GetName(&out), S_OK);
  EXPECT_EQ(p->SetName(out), S_OK);
  // "Controller " is 11 characters long, so this passes the tail "app" of the caller's copy.
  EXPECT_EQ(p->SetName(out + 11), S_OK);
  // Freed before the name is read again, so the package must not depend on the caller's buffer.
  FreeWideString(out);
  ASSERT_EQ(p->GetName(&out), S_OK);
  EXPECT_EQ(Take(out), u"app");
}

// ---------------------------------------------------------------------------
// Handler id

TEST_F(PackageTest, HandlerIdStartsNullAndIsCopiedByValue) {
  GUID id;
  // The filler differs from GUID_NULL, so the match below can only come from the getter writing
  // all 16 bytes.
  std::memset(&id, 0xAB, sizeof id);
  ASSERT_EQ(p->GetHandlerId(&id), S_OK);
  EXPECT_EQ(std::memcmp(&id, &GUID_NULL, sizeof id), 0);
  EXPECT_EQ(p->GetHandlerId(nullptr), E_POINTER);

  // All 16 bytes differ from one another, so a swapped or partial copy would fail the comparison.
  const GUID handler = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(p->SetHandlerId(handler), S_OK);
  ASSERT_EQ(p->GetHandlerId(&id), S_OK);
  EXPECT_EQ(std::memcmp(&id, &handler, sizeof id), 0);
}

// ---------------------------------------------------------------------------
// Byte blocks

struct BlockField {
  const char* name;
  // The data pointer may be null to ask for the size alone; the size pointer is required.
  HRESULT (IuxAssembly::*get)(uint8_t**, uint32_t*);
  HRESULT (IuxAssembly::*set)(const uint8_t*, uint32_t);
};

const BlockField kBlockFields[] = {
    {"resource", &IuxAssembly::GetResource, &IuxAssembly::SetResource},
    {"custom metadata", &IuxAssembly::GetCustomMetaData, &IuxAssembly::SetCustomMetaData},
};

TEST_F(PackageTest, EmptyBlocksSucceedWithSizeZero) {
  for (const BlockField& f : kBlockFields) {
    SCOPED_TRACE(f.name);
    // Its own address serves as a non-null start value, so null afterwards shows that the getter
    // cleared it.
    uint8_t* data = reinterpret_cast<uint8_t*>(&data);
    uint32_t size = 77;
    ASSERT_EQ((p->*f.get)(&data, &size), S_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, nullptr);  // nothing to free, and never read as out of memory
    size = 77;
    EXPECT_EQ((p->*f.get)(nullptr, &size), S_OK);
    EXPECT_EQ(size, 0u);
  }
}

TEST_F(PackageTest, BlocksAreCopiedInAndOut) {
  // Holds a zero byte first and values above 0x7F, so the length has to come from the size and not
  // from a terminator.
  const uint8_t resource[] = {0x00, 0xFF, 0x10, 0x80, 0x7F};
  const uint8_t metadata[] = {'m', 'e', 't', 'a'};
  ASSERT_EQ(p->SetResource(resource, sizeof resource), S_OK);
  ASSERT_EQ(p->SetCustomMetaData(metadata, sizeof metadata), S_OK);

  uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(p->GetResource(&data, &size), S_OK);
  EXPECT_NE(data, resource);
  EXPECT_EQ(TakeBlock(data, size), std::vector<uint8_t>(resource, resource + sizeof resource));
  ASSERT_EQ(p->GetCustomMetaData(&data, &size), S_OK);
  EXPECT_EQ(TakeBlock(data, size), std::vector<uint8_t>(metadata, metadata + sizeof metadata));

  // Size only.
  size = 0;
  EXPECT_EQ(p->GetResource(nullptr, &size), S_OK);
  EXPECT_EQ(size, sizeof resource);
  // A null size pointer is refused even with a data pointer.
  data = nullptr;
  EXPECT_EQ(p->GetResource(&data, nullptr), E_POINTER);
  EXPECT_EQ(p->GetCustomMetaData(&data, nullptr), E_POINTER);
  EXPECT_EQ(data, nullptr);

  // Replacing.
  const uint8_t other[] = {9};
  // Goes from five bytes to one, so the stored size must shrink along with the content.
  ASSERT_EQ(p->SetResource(other, 1), S_OK);
  ASSERT_EQ(p->GetResource(&data, &size), S_OK);
  EXPECT_EQ(TakeBlock(data, size), std::vector<uint8_t>{9});
}

TEST_F(PackageTest, NullDataOrZeroSizeEmptiesTheBlock) {
  const uint8_t bytes[] = {1, 2, 3};
  struct Case {
    const char* what;
    const uint8_t* data;
    uint32_t size;
  };
  const Case cases[] = {
      {"null data with a size", nullptr, 3},
      {"data with size 0", bytes, 0},
      {"null data, size 0", nullptr, 0},
  };
  for (const BlockField& f : kBlockFields) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.what);
      // Refills the block for each case. Without this, a block emptied by an earlier case would
      // make the later ones pass.
      ASSERT_EQ((p->*f.set)(bytes, sizeof bytes), S_OK);
      EXPECT_EQ((p->*f.set)(c.data, c.size), S_OK);
      uint8_t* data = nullptr;
      uint32_t size = 99;
      ASSERT_EQ((p->*f.get)(&data, &size), S_OK);
      EXPECT_EQ(size, 0u);
      std::free(data);
    }
  }
}

// ---------------------------------------------------------------------------
// Dependencies

TEST_F(PackageTest, DependenciesComeSortedIgnoringCase) {
  for (const char16_t* id : {u"gamma", u"alpha", u"Beta"}) ASSERT_EQ(p->AddDependency(id), S_OK);
  // A plain character comparison would put "Beta" first, because 'B' (0x42) is below 'a' (0x61).
  EXPECT_EQ(Dependencies(), (std::vector<std::u16string>{u"alpha", u"Beta", u"gamma"}));
  // In order, out of order and repeated, at either end and between.
  const struct {
    const char16_t* identity;
    // S_FALSE is a success code: the identity is already in the set and the call adds nothing.
    HRESULT expected;
  } steps[] = {{u"zeta", S_OK},   {u"GAMMA", S_FALSE}, {u"delta", S_OK},
               {u"Zeta", S_FALSE}, {u"aa", S_OK},       {u"ALPHA", S_FALSE}};
  // zeta goes to the end, delta between Beta and gamma, and aa to the front. The other three
  // repeat entries in another case, so the set grows from three to six.
  for (const auto& step : steps) EXPECT_EQ(p->AddDependency(step.identity), step.expected);
  EXPECT_EQ(Dependencies(), (std::vector<std::u16string>{u"aa", u"alpha", u"Beta", u"delta",
                                                         u"gamma", u"zeta"}));
}

TEST_F(PackageTest, DependencySetIgnoresCase) {
  struct Step {
    const char* what;
    // Adding and deleting share a signature, so one table can mix them. The steps run in order on
    // one package, and later results depend on earlier rows.
    HRESULT (IuxAssembly::*op)(const WChar*);
    const char16_t* identity;
    HRESULT expected;
  };
  // Has to come before the steps, as the "aPP" row is refused only against this identity.
  ASSERT_EQ(p->SetIdentity(u"App"), S_OK);
  const Step steps[] = {
      {"first spelling", &IuxAssembly::AddDependency, u"LIB", S_OK},
      {"same identity in other case", &IuxAssembly::AddDependency, u"Lib", S_FALSE},
      {"own identity in other case", &IuxAssembly::AddDependency, u"aPP", E_INVALIDARG},
      {"another", &IuxAssembly::AddDependency, u"Core", S_OK},
      {"absent: refused, not S_FALSE", &IuxAssembly::DeleteDependency, u"Missing",
       E_INVALIDARG},
      {"null add", &IuxAssembly::AddDependency, nullptr, E_POINTER},
      {"null delete", &IuxAssembly::DeleteDependency, nullptr, E_POINTER},
  };
  for (const Step& s : steps) EXPECT_EQ((p->*s.op)(s.identity), s.expected) << s.what;
  // Kept as first added.
  EXPECT_EQ(Dependencies(), (std::vector<std::u16string>{u"Core", u"LIB"}));

  // Deletion ignores case too: "core" removes "Core", so "CORE" then finds nothing.
  EXPECT_EQ(p->DeleteDependency(u"core"), S_OK);
  EXPECT_EQ(p->DeleteDependency(u"CORE"), E_INVALIDARG);
  EXPECT_EQ(Dependencies(), (std::vector<std::u16string>{u"LIB"}));
}

TEST_F(PackageTest, OwnIdentityIsCheckedWhenAddingOnly) {
  // A new package has the empty identity, so the empty dependency is its own.
  EXPECT_EQ(p->AddDependency(u""), E_INVALIDARG);
  ASSERT_EQ(p->AddDependency(u"Base"), S_OK);
  // Changing the identity does not re-check the set, so "Base" stays although it now equals the
  // package's own identity.
  ASSERT_EQ(p->SetIdentity(u"BASE"), S_OK);
  EXPECT_EQ(Dependencies(), (std::vector<std::u16string>{u"Base"}));
  // The identity is now "BASE", so the empty string no longer names the package itself and is
  // accepted.
  EXPECT_EQ(p->AddDependency(u""), S_OK);
  EXPECT_EQ(Dependencies(), (std::vector<std::u16string>{u"", u"Base"}));
}

TEST_F(PackageTest, GetDependenciesCountOnlyAndEmptySet) {
  uint32_t count = 99;
  WChar** list = reinterpret_cast<WChar**>(&count);
  // The empty set succeeds with a null list, whatever malloc(0) gives.
  ASSERT_EQ(p->GetDependencies(&list, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
  std::free(list);

  ASSERT_EQ(p->AddDependency(u"A"), S_OK);
  ASSERT_EQ(p->AddDependency(u"B"), S_OK);
  count = 0;
  // A null list asks for the count alone.
  EXPECT_EQ(p->GetDependencies(nullptr, &count), S_OK);
  EXPECT_EQ(count, 2u);
  list = nullptr;
  EXPECT_EQ(p->GetDependencies(&list, nullptr), E_POINTER);
  EXPECT_EQ(list, nullptr);

  EXPECT_EQ(p->DeleteDependencies(), S_OK);
  EXPECT_EQ(p->GetDependencies(nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  // Clearing an already empty set is still S_OK, unlike deleting one absent identity.
  EXPECT_EQ(p->DeleteDependencies(), S_OK);
}

// Gives the final Release strings, both blocks and several dependencies to free. The body checks
// only that the setters succeed.
TEST_F(PackageTest, AFilledPackageFreesEverythingOnRelease) {
  const uint8_t bytes[64] = {1};
  ASSERT_EQ(p->SetIdentity(u"Full"), S_OK);
  ASSERT_EQ(p->SetOwner(u"Owner"), S_OK);
  ASSERT_EQ(p->SetResource(bytes, sizeof bytes), S_OK);
  ASSERT_EQ(p->SetCustomMetaData(bytes, 3), S_OK);
  for (const char16_t* id : {u"a", u"b", u"c"}) ASSERT_EQ(p->AddDependency(id), S_OK);
  // TearDown's last Release frees it all (checked by LeakSanitizer).
}

}  // namespace

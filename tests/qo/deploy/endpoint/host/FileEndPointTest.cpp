// The file endpoint through the exported creator: the record file's bytes,
// transactions one after another, what needs a live target, and a file that
// cannot take the records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EndPointTestSupport.h"
#include "testing/CallerOwned.h"
#include "testing/References.h"
#include "testing/TempDirectory.h"

namespace {

using endpoint_test::DeployAll;
using endpoint_test::Packages;
using endpoint_test::ReadFile;
using endpoint_test::ReadRecords;
using testing_support::RefCount;
using testing_support::TempDirectory;
using testing_support::Wide;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

// Puts in the bare characters, without length or terminator, so the caller has to write the four
// length bytes first.
void Append(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

// Each test gets its own directory, packages and endpoint. The endpoint starts unlocked, so a test
// calls LockTarget before its first transaction. The destructor's body runs before the members go,
// so the endpoint is released while its directory and the packages still exist.
class FileEndPoint : public testing::Test {
 protected:
  FileEndPoint() {
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function, which a
    // constructor does not allow.
    EXPECT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 1, Wide(dir.path()).c_str(), &ep), S_OK);
  }
  ~FileEndPoint() override {
    // A test that releases the endpoint itself sets ep to null, which keeps this from releasing it
    // twice.
    if (ep != nullptr) ep->Release();
  }

  // The name is fixed, so a second endpoint created on the same directory works on this same file.
  std::string RecordFile() const { return dir.at("assemblyHWConfig.bin"); }

  // Add, Begin, every item, End.
  Strings Run(const std::vector<IuxAssembly*>& packages, HRESULT end = S_OK,
              _deployState state = VEXO_DEPLOY_STATE_DEPLOY) {
    // Run neither locks nor unlocks, so several calls can follow one another under a single
    // LockTarget.
    for (IuxAssembly* p : packages) EXPECT_EQ(ep->AddItemToDeploy(p, state), S_OK);
    EXPECT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
    Strings items = DeployAll(ep);
    // The expected result is a parameter because an item can go through and the commit still fail.
    // After a failed item the default S_OK holds, since the transaction is already over by then.
    EXPECT_EQ(ep->EndDeployTransaction(nullptr), end);
    return items;
  }

  TempDirectory dir;
  Packages pk;
  IuxAssemblyHostEndPoint2* ep = nullptr;
};

TEST_F(FileEndPoint, TheRecordFileOfASmallTransaction) {
  IuxAssembly* a = pk("A");
  const uint8_t resource[] = {0x01, 0x02, 0x03};
  ASSERT_EQ(a->SetResource(resource, 3), S_OK);
  ASSERT_EQ(ep->LockTarget(), S_OK);
  EXPECT_EQ(Run({a}), (Strings{"installed A"}));

  const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";
  const std::string itemXml = decl +
                              "<Assemblies Version=\"2\">\n"
                              "\t<Assembly Identity=\"A\" HandlerID=\"{11111111-2222-3333-4444-555555555555}\" />\n"
                              "</Assemblies>\n";
  const std::string rootXml = decl +
                              "<Assemblies Version=\"2\">\n"
                              "\t<Assembly Identity=\"Rig\" HandlerID=\"{850E4DA3-F2CF-4186-B7D5-BFBA10A2EBC8}\""
                              " Name=\"Rig\" DestinationPath=\"*Config*/masterRegistry.xml\" />\n"
                              "</Assemblies>\n";
  const std::string registry = decl +
                               "<MasterRegistry Name=\"Rig\" Version=\"2\">\n"
                               "\t<Assembly Identity=\"A\" HandlerID=\"{11111111-2222-3333-4444-555555555555}\" />\n"
                               "</MasterRegistry>\n";
  // These sizes are the length prefixes below: 173 is 0xAD, 232 is 0xE8 and 192 is 0xC0. If a text
  // changes, its prefix has to change with it.
  ASSERT_EQ(itemXml.size(), 173u);
  ASSERT_EQ(rootXml.size(), 232u);
  ASSERT_EQ(registry.size(), 192u);

  // Lengths little-endian, whatever the host.
  Bytes expected = {0xAD, 0x00, 0x00, 0x00};
  Append(expected, itemXml);
  // The resource follows its XML with a length of its own: 3, then the three bytes. A record is
  // thus length, XML, length, resource.
  expected.insert(expected.end(), {0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03});
  expected.insert(expected.end(), {0xE8, 0x00, 0x00, 0x00});
  Append(expected, rootXml);
  // The commit's record has the same shape, with the registry as its resource. The whole file
  // comes to 4+173+4+3 bytes for the item and 4+232+4+192 for the commit, 616 together.
  expected.insert(expected.end(), {0xC0, 0x00, 0x00, 0x00});
  Append(expected, registry);
  EXPECT_EQ(ReadFile(RecordFile()), expected);
  // The package gives its resource up with the transaction.
  uint32_t size = 99;
  // With a null buffer only the size is asked for. The 99 set before shows that the zero was
  // really written.
  EXPECT_EQ(a->GetResource(nullptr, &size), S_OK);
  EXPECT_EQ(size, 0u);
}

TEST_F(FileEndPoint, ASecondTransactionAppendsItsRecords) {
  ASSERT_EQ(ep->LockTarget(), S_OK);
  // App needs Lib, so Lib is installed first although it was added second.
  EXPECT_EQ(Run({pk("App", "Lib"), pk("Lib")}), (Strings{"installed Lib", "installed App"}));
  // Recorded packages and those without handler get no record of their own.
  EXPECT_EQ(Run({pk("Tool", "Lib")}), (Strings{"installed Tool"}));
  // Cfg has no handler and Img is only recorded, so this transaction leaves just the commit's
  // record.
  EXPECT_EQ(Run({pk("Cfg", "", GUID_NULL), pk("Img")}, S_OK, VEXO_DEPLOY_STATE_RECORD),
            (Strings{"installed Cfg", "installed Img"}));
  std::vector<std::string> ids;
  std::vector<endpoint_test::Record> records = ReadRecords(RecordFile());
  for (const auto& r : records) ids.push_back(endpoint_test::Attribute(r.xml, "Identity"));
  // Lib, App and Rig come from the first transaction, Tool and Rig from the second, and the last
  // Rig from the third. Each Rig is a commit.
  EXPECT_EQ(ids, (Strings{"Lib", "App", "Rig", "Tool", "Rig", "Rig"}));
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(endpoint_test::AssemblyIdentities(records[2].resource), (Strings{"App", "Lib"}));
  // A commit writes the whole registry and not just its own additions: App and Lib from the first
  // transaction stand beside Tool.
  EXPECT_EQ(endpoint_test::AssemblyIdentities(records[4].resource), (Strings{"App", "Lib", "Tool"}));
  EXPECT_EQ(endpoint_test::AssemblyIdentities(records[5].resource),
            (Strings{"App", "Cfg", "Img", "Lib", "Tool"}));
}

TEST_F(FileEndPoint, UpdatesFailAtTheirItemUnlessNothingIsSent) {
  ASSERT_EQ(ep->LockTarget(), S_OK);
  Run({pk("A", "B"), pk("B")});
  const size_t before = ReadFile(RecordFile()).size();
  // The new A no longer names B, the only dependency it had, which turns B into an item to
  // uninstall.
  ASSERT_EQ(ep->AddItemToDeploy(pk("A"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  // B is left without dependent: its removal comes first, and fails.
  EXPECT_EQ(DeployAll(ep), (Strings{"uninstalled B failed"}));
  _currentItemStatus status;
  // The failed item has closed the transaction. The update of A is not tried, and the End below
  // returns S_OK without writing, which the unchanged file size confirms.
  EXPECT_EQ(ep->DeployNextItem(&status, nullptr, nullptr), VEXO_E_NO_TRANSACTION);
  EXPECT_EQ(ep->EndDeployTransaction(nullptr), S_OK);
  EXPECT_EQ(ReadFile(RecordFile()).size(), before);
  // Without handler nothing is sent, so the update goes through.
  EXPECT_EQ(Run({pk("A", "B", GUID_NULL)}), (Strings{"updated A"}));
  // B is still in the registry, so its failed removal did not count as done. The last record is
  // the commit's.
  EXPECT_EQ(endpoint_test::AssemblyIdentities(ReadRecords(RecordFile()).back().resource),
            (Strings{"A", "B"}));
}

TEST_F(FileEndPoint, DeployStateUnchangedIsRefusedForANewIdentity) {
  ASSERT_EQ(ep->LockTarget(), S_OK);
  EXPECT_EQ(ep->AddItemToDeploy(pk("A"), VEXO_DEPLOY_STATE_UNCHANGED), E_INVALIDARG);
}

// Both calls settle an open transaction by the same rule: if every item is deployed it is
// committed, otherwise it is dropped. Records of items already deployed stay in the file either
// way.
TEST_F(FileEndPoint, UnlockAndLockEndAnOpenTransaction) {
  IuxAssembly* a = pk("A");
  IuxAssembly* b = pk("B");
  struct Case {
    const char* what;
    bool lock;      // LockTarget instead of UnlockTarget
    int items;      // deployed before
    size_t records; // in the file afterwards
  };
  // Two items and their commit make 3 records; one item without a commit makes 1.
  const Case cases[] = {
      {"unlock after every item commits", false, 2, 3},
      {"unlock with items left", false, 1, 1},
      {"lock after every item commits", true, 2, 3},
      {"lock with items left", true, 1, 1},
  };
  for (const Case& c : cases) {
    IuxAssemblyHostEndPoint2* e = nullptr;
    // Creating an endpoint empties the record file, so every case counts its records from zero.
    // The fixture's own endpoint stays idle here.
    ASSERT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 1, Wide(dir.path()).c_str(), &e), S_OK);
    ASSERT_EQ(e->LockTarget(), S_OK);
    ASSERT_EQ(e->AddItemToDeploy(a, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
    ASSERT_EQ(e->AddItemToDeploy(b, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
    ASSERT_EQ(e->BeginDeployTransaction(nullptr, nullptr), S_OK);
    for (int i = 0; i < c.items; ++i) EXPECT_EQ(e->DeployNextItem(nullptr, nullptr, nullptr), S_OK);
    if (c.lock) {
      // Locking again succeeds on a target that is already locked. It ends the transaction but
      // keeps the lock, and the list of added items is empty afterwards.
      EXPECT_EQ(e->LockTarget(), S_OK) << c.what;
      EXPECT_EQ(e->CheckLock(), S_OK) << c.what;
      EXPECT_EQ(e->DeployNextItem(nullptr, nullptr, nullptr), VEXO_E_NO_TRANSACTION) << c.what;
      uint32_t added = 99;
      EXPECT_EQ(e->GetItemsAddedForDeploy(nullptr, &added), S_OK) << c.what;
      EXPECT_EQ(added, 0u) << c.what;
    } else {
      EXPECT_EQ(e->UnlockTarget(), S_OK) << c.what;
      EXPECT_EQ(e->CheckLock(), S_FALSE) << c.what;
    }
    // Without a commit the transaction let go of the caller's packages;
    // with one they are deployed until the endpoint goes.
    const uint32_t held = c.items == 2 ? 2u : 1u;
    EXPECT_EQ(RefCount(a), held) << c.what;
    EXPECT_EQ(RefCount(b), held) << c.what;
    // A count of 0 means that the transaction left no reference to the endpoint behind.
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(RefCount(a), 1u) << c.what;
    EXPECT_EQ(RefCount(b), 1u) << c.what;
    EXPECT_EQ(ReadRecords(RecordFile()).size(), c.records) << c.what;
  }
}

TEST_F(FileEndPoint, ReleasedInTheMiddleOfATransactionItLetsGoOfThePackages) {
  IuxAssembly* a = pk("A", "B");
  IuxAssembly* b = pk("B");
  ASSERT_EQ(ep->LockTarget(), S_OK);
  ASSERT_EQ(ep->AddItemToDeploy(a, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->AddItemToDeploy(b, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  // B goes first because A needs it, so A is still waiting when the endpoint is released.
  ASSERT_EQ(ep->DeployNextItem(nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(ep->Release(), 0u);
  ep = nullptr;
  EXPECT_EQ(RefCount(a), 1u);
  EXPECT_EQ(RefCount(b), 1u);
  // Nothing is committed: only B's record.
  EXPECT_EQ(ReadRecords(RecordFile()).size(), 1u);
}

TEST_F(FileEndPoint, InitialisingEmptiesAnExistingRecordFile) {
  ASSERT_EQ(ep->LockTarget(), S_OK);
  Run({pk("A")});
  // Without this the check for an empty file below could pass on a file that never held anything.
  ASSERT_FALSE(ReadFile(RecordFile()).empty());
  IuxAssemblyHostEndPoint2* again = nullptr;
  ASSERT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 1, Wide(dir.path()).c_str(), &again), S_OK);
  // Creation alone empties the file; the new endpoint has not been locked yet, and the first one
  // is still alive.
  EXPECT_TRUE(ReadFile(RecordFile()).empty());
  again->Release();
}

TEST(FileEndPointCreation, RefusedArgumentsAndPlaces) {
  TempDirectory dir;
  // A marker that is not null and is never dereferenced. It shows that a refused creation leaves
  // the caller's pointer as it was.
  IuxAssemblyHostEndPoint2* const untouched = reinterpret_cast<IuxAssemblyHostEndPoint2*>(8);
  IuxAssemblyHostEndPoint2* ep = untouched;
  EXPECT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 1, Wide(dir.path()).c_str(), nullptr), E_POINTER);
  EXPECT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 2, Wide(dir.path()).c_str(), &ep), E_INVALIDARG);
  EXPECT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 0xFFFFFFFFu, Wide(dir.path()).c_str(), &ep), E_INVALIDARG);
  const std::u16string missing = Wide(dir.path()) + u"/missing";
  // A directory that does not exist is reported as access denied, and not as a path that was not
  // found.
  EXPECT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 1, missing.c_str(), &ep),
            static_cast<HRESULT>(0x80070005));
  // The root refuses an empty name.
  EXPECT_EQ(CreateAssemblyHostEndPoint2(u"", 1, Wide(dir.path()).c_str(), &ep), E_INVALIDARG);
  EXPECT_EQ(ep, untouched);
}

TEST(FileEndPointCreation, OneObjectBehindEveryEndPointInterface) {
  TempDirectory dir;
  IuxAssemblyHostEndPoint2* ep = nullptr;
  ASSERT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 1, Wide(dir.path()).c_str(), &ep), S_OK);
  EXPECT_EQ(RefCount(ep), 1u);
  const IID* iids[] = {&IID_IUnknown, &IID_IuxAssemblyHostEndPoint, &IID_IuxAssemblyHostEndPoint2,
                       &IID_IuxAssemblyHostEndPoint3};
  for (const IID* iid : iids) {
    void* p = nullptr;
    EXPECT_EQ(ep->QueryInterface(*iid, &p), S_OK);
    // Every interface has to come back at the same address, each with one more reference, which is
    // released before the next query.
    EXPECT_EQ(p, static_cast<void*>(ep));
    EXPECT_EQ(RefCount(ep), 2u);
    static_cast<IUnknown*>(p)->Release();
  }
  // Unlike a refused creation, a refused query overwrites the pointer with null. The release to 0
  // below shows that it took no reference either.
  void* p = reinterpret_cast<void*>(8);
  EXPECT_EQ(ep->QueryInterface(IID_IuxAssembly, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(ep->Release(), 0u);
}

// The root package of an endpoint named Rig.
TEST(FileEndPointCreation, TheRootPackage) {
  endpoint_test::EndPointRef ep(endpoint_test::ScriptedEndPoint::New(u"Rig"));
  IuxAssembly* root = nullptr;
  ASSERT_EQ(ep->m_root->GetAssembly(reinterpret_cast<void**>(&root)), S_OK);
  qo::vok::WChar* s = nullptr;
  ASSERT_EQ(root->GetIdentity(&s), S_OK);
  EXPECT_EQ(testing_support::Take(s), u"Rig");
  ASSERT_EQ(root->GetName(&s), S_OK);
  EXPECT_EQ(testing_support::Take(s), u"Rig");
  ASSERT_EQ(root->GetDestinationPath(&s), S_OK);
  EXPECT_EQ(testing_support::Take(s), u"*Config*/masterRegistry.xml");
  ASSERT_EQ(root->GetOwner(&s), S_OK);
  EXPECT_EQ(testing_support::Take(s), u"");
  GUID handler;
  ASSERT_EQ(root->GetHandlerId(&handler), S_OK);
  const GUID expected = {0x850E4DA3, 0xF2CF, 0x4186, {0xB7, 0xD5, 0xBF, 0xBA, 0x10, 0xA2, 0xEB, 0xC8}};
  // A bytewise comparison works because a GUID has no padding: 4+2+2+8 bytes make 16.
  EXPECT_EQ(std::memcmp(&handler, &expected, sizeof handler), 0);
  uint32_t count = 99;
  ASSERT_EQ(root->GetDependencies(nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  // The endpoint's reference, and this one.
  EXPECT_EQ(RefCount(root), 2u);
  root->Release();
}

// The file takes only part of a record (the file-size limit stands in for a
// disk that fills up): the record is cut back out, so that the records
// before it and after it stay readable.
class FileSizeLimit {
 public:
  FileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &old_);
    // By default SIGXFSZ ends the process, so it has to be ignored before a limit is set.
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
  }
  ~FileSizeLimit() {
    // The limit goes first: with the signal's old action back while the limit still held, a long
    // write could end the test run.
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  // Only the soft limit changes. The hard one stays, so that an unprivileged process may raise the
  // soft limit again. The limit covers all files the process writes, so it should be held briefly.
  bool set(off_t bytes) {
    rlimit limit = old_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  void lift() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_;
  void (*oldHandler_)(int);
};

// Gives -1 if the file cannot be examined, which a check for a size above 0 catches.
off_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST_F(FileEndPoint, ARecordCutShortIsTakenBackOut) {
  ASSERT_EQ(ep->LockTarget(), S_OK);
  EXPECT_EQ(Run({pk("A")}), (Strings{"installed A"}));
  const off_t before = FileSize(RecordFile());
  ASSERT_GT(before, 0);
  FileSizeLimit limit;

  // An item record.
  IuxAssembly* big = pk("Big");
  const std::vector<uint8_t> resource(4096, 0x5A);
  ASSERT_EQ(big->SetResource(resource.data(), static_cast<uint32_t>(resource.size())), S_OK);
  // Room for 100 more bytes: the record can begin, but its 4096 bytes of resource cannot fit.
  ASSERT_TRUE(limit.set(before + 100));
  EXPECT_EQ(Run({big}), (Strings{"installed Big failed"}));
  EXPECT_EQ(FileSize(RecordFile()), before);

  // The commit's record: only the commit writes for a package without handler.
  EXPECT_EQ(Run({pk("Cfg", "", GUID_NULL)}, E_FAIL), (Strings{"installed Cfg"}));
  EXPECT_EQ(FileSize(RecordFile()), before);

  limit.lift();
  EXPECT_EQ(Run({pk("C")}), (Strings{"installed C"}));
  Strings ids;
  for (const auto& r : ReadRecords(RecordFile())) ids.push_back(endpoint_test::Attribute(r.xml, "Identity"));
  // Neither Big nor Cfg left a trace, and C's record follows directly on the first commit's.
  EXPECT_EQ(ids, (Strings{"A", "Rig", "C", "Rig"}));
}

// A file that takes no byte (a full disk): the item fails, nothing is
// committed, and a commit that cannot be written fails too.
TEST(FileEndPointFullDisk, FailedWritesFailTheItemAndTheCommit) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDirectory dir;
  // The link has to be there before the endpoint is created, so that opening the record file opens
  // the device. Every write to it fails for lack of space.
  ASSERT_EQ(symlink("/dev/full", dir.at("assemblyHWConfig.bin").c_str()), 0);
  IuxAssemblyHostEndPoint2* ep = nullptr;
  // Creation still succeeds, since emptying the file writes no byte.
  ASSERT_EQ(CreateAssemblyHostEndPoint2(u"Rig", 1, Wide(dir.path()).c_str(), &ep), S_OK);
  ASSERT_EQ(ep->LockTarget(), S_OK);
  Packages pk;
  ASSERT_EQ(ep->AddItemToDeploy(pk("A"), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  EXPECT_EQ(DeployAll(ep), (Strings{"installed A failed"}));
  // The failed item has already ended the transaction, so there is nothing left to commit and End
  // succeeds.
  EXPECT_EQ(ep->EndDeployTransaction(nullptr), S_OK);

  // Nothing to send, so only the commit writes.
  ASSERT_EQ(ep->AddItemToDeploy(pk("B", "", GUID_NULL), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  ASSERT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), S_OK);
  EXPECT_EQ(DeployAll(ep), (Strings{"installed B"}));
  EXPECT_EQ(ep->EndDeployTransaction(nullptr), E_FAIL);
  // A failed commit keeps the lock, so the next transaction needs no new LockTarget.
  EXPECT_EQ(ep->CheckLock(), S_OK);
  // B did not become deployed: a package that needs it is refused.
  ASSERT_EQ(ep->AddItemToDeploy(pk("C", "B", GUID_NULL), VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  // Adding C was accepted; the missing dependency is noticed only when the transaction begins.
  EXPECT_EQ(ep->BeginDeployTransaction(nullptr, nullptr), VEXO_E_MISSING_DEPENDENCY);
  ep->Release();
}

}  // namespace

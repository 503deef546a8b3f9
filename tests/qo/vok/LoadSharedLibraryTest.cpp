/*
 * Runs LoadSharedLibraryInterface against a real test module and checks the status code, the
 * interface and library in the result, and the loads and frees seen by LoaderRecorder. The version
 * argument selects what the module's factory does, so one module serves the different outcomes. A
 * relative name is tried in the default directory under the controller root and then as given.
 * Matching loads with frees, and counting live objects, shows whether a result gave back what it
 * held.
 */
#include "qo/vok/LoadSharedLibrary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "modules/TestModuleInterfaces.h"
#include "platform/hooks.h"
#include "qo/vok/osdep/PosixError.h"
#include "qo/vok/ScopeGuard.h"
#include "testing/ControllerRootScope.h"
#include "testing/TempDirectory.h"
#include "testing/WStringText.h"
#include "testing/CapturedLog.h"
#include "testing/ExpectThrowAt.h"
#include "testing/LoaderRecorder.h"

namespace qo {
namespace vok {
namespace {

using testing_support::wstring::Narrow;
using testing_support::TempDirectory;
using testing_support::wstring::Wide;
using qo_test_module::IValue;
using testing_support::CapturedLog;
using testing_support::LoaderRecorder;

const char* const kAssertion =
    "qo/vok/LoadSharedLibrary(283): Release Assertion failed: if getInterfaceFunc() succeeds, the "
    "returned pointer should be castable to the desired interface\a\n";

// The streams close on return, so the copy is complete before a caller loads it.
void CopyModuleTo(const std::string& path) {
  std::ifstream in(QO_TEST_MODULE, std::ios::binary);
  std::ofstream out(path, std::ios::binary);
  out << in.rdbuf();
}

// Keeps the module loaded for the whole test, so that its count of live
// objects outlasts every load the test makes.
class LoadSharedLibraryInterfaceTest : public ::testing::Test {
 protected:
  int liveObjects() const {
    return reinterpret_cast<qo_test_module::LiveObjectsFn>(
        keep_.getFunctionPointer(NString(qo_test_module::kLiveObjectsName), false))();
  }

  // Loads the test module by its relative name, as a caller names it, and
  // checks that its interface answers.
  static void LoadByRelativeName() {
    LoadedInterface<IValue> result;
    StatusChain status;
    LoadSharedLibraryInterface(Wide("qotestmodule"), qo_test_module::kMakeValue, result, status);
    EXPECT_EQ(status.code, 0);
    // A failed ASSERT returns only from this helper; the calling test carries on with its own
    // checks.
    ASSERT_NE(result.interface.get(), nullptr);
    EXPECT_EQ(result.interface->value(), qo_test_module::kValue);
  }

  osdep::SharedLibrary keep_{Wide(QO_TEST_MODULE), true, false};
};

TEST_F(LoadSharedLibraryInterfaceTest, FactoryOutcomes) {
  struct Case {
    u32 version;
    i32 code;
    bool interface;
    bool assertion;
  } cases[] = {
      {qo_test_module::kMakeValue, 0, true, false},
      {qo_test_module::kMakeNothing, kInterfaceNotProvided, false, false},
      {qo_test_module::kMakeValueButFail, qo_test_module::kFactoryFailure, false, false},
      {qo_test_module::kMakeOther, kInterfaceNotProvided, false, true},
      {qo_test_module::kMakeNothingButFalse, kInterfaceNotProvided, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CapturedLog log(true);
    // Created before the load and destroyed after the inner block, so it sees the frees made when
    // the result goes away. The fixture's own load in keep_ came earlier and is not counted.
    LoaderRecorder recorder;
    {
      LoadedInterface<IValue> result;
      StatusChain status;
      LoadSharedLibraryInterface(Wide(QO_TEST_MODULE), c.version, result, status);
      EXPECT_EQ(status.code, c.code);
      ASSERT_EQ(result.interface.get() != nullptr, c.interface);
      EXPECT_EQ(result.library.isLoaded(), c.interface);
      if (c.interface) {
        EXPECT_EQ(result.interface->value(), qo_test_module::kValue);
        EXPECT_EQ(liveObjects(), 1);
      }
      // An absolute name is tried once.
      EXPECT_EQ(recorder.loads().size(), c.interface ? 2u : 1u);
    }
    // The result is gone by now, so its object must be destroyed and each recorded load matched by
    // a free.
    EXPECT_EQ(liveObjects(), 0);
    EXPECT_EQ(recorder.frees(), static_cast<int>(recorder.loads().size()));
    EXPECT_EQ(log.lines(), c.assertion ? std::vector<std::string>{kAssertion} : std::vector<std::string>{});
  }
}

TEST_F(LoadSharedLibraryInterfaceTest, RelativeNameTriesTheDefaultDirectoryFirst) {
  TempDirectory root;
  ASSERT_TRUE(root.ok());
  // mkdir creates one level at a time, so the parents come first.
  ASSERT_EQ(::mkdir(root.at("c").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(root.at("c/qo-rt").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(root.at("c/qo-rt/system").c_str(), 0777), 0);
  CopyModuleTo(root.at("c/qo-rt/system/qotestmodule.out"));
  testing_support::ControllerRootScope inRoot(root.path());
  LoaderRecorder recorder;
  LoadByRelativeName();
  const std::string inDefault = root.path() + "/c/qo-rt/system/qotestmodule.out";
  // The same path appears twice because the first attempt succeeds; the bare name is not tried.
  EXPECT_EQ(recorder.loads(), (std::vector<std::string>{inDefault, inDefault}));
}

TEST_F(LoadSharedLibraryInterfaceTest, RelativeNameFallsBackToItself) {
  TempDirectory root;  // no module in its default directory
  TempDirectory work;
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(work.ok());
  CopyModuleTo(work.at("qotestmodule.out"));
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The current directory belongs to the whole process. The guard is declared after both temporary
  // directories, so it changes back before either of them is destroyed.
  ASSERT_EQ(::chdir(work.path().c_str()), 0);
  // Back where the test began, however it ends.
  const auto back = qo::vok::OnScopeExit([&] { EXPECT_EQ(::chdir(cwd), 0); });
  testing_support::ControllerRootScope inRoot(root.path());
  LoaderRecorder recorder;
  LoadByRelativeName();
  const std::vector<std::string> loads = recorder.loads();
  // Guards the two index accesses below; further loads after these are allowed.
  ASSERT_GE(loads.size(), 2u);
  EXPECT_EQ(loads[0], root.path() + "/c/qo-rt/system/qotestmodule.out");
  EXPECT_EQ(loads[1], "qotestmodule.out");  // the loader takes it from the current directory
}

TEST_F(LoadSharedLibraryInterfaceTest, NoLibraryMeansNoFactory) {
  TempDirectory root;
  ASSERT_TRUE(root.ok());
  testing_support::ControllerRootScope inRoot(root.path());
  LoaderRecorder recorder;
  LoadedInterface<IValue> result;
  StatusChain status;
  // The status starts with an old message and detail, so the checks below show that the call
  // clears them instead of adding to them.
  const WString text(u"earlier");
  status.setMessage(&text);
  status.appendDetail(5, nullptr);
  LoadSharedLibraryInterface(Wide("qoNoSuchLibrary"), qo_test_module::kMakeValue, result, status);
  EXPECT_EQ(status.code, kInterfaceFactoryNotFound);
  EXPECT_EQ(status.getMessage(), nullptr);
  EXPECT_TRUE(status.getDetail() == nullptr || status.getDetail()->size() == 0);
  EXPECT_EQ(result.interface.get(), nullptr);
  EXPECT_EQ(recorder.loads(), (std::vector<std::string>{
                                  root.path() + "/c/qo-rt/system/qoNoSuchLibrary.out",
                                  "qoNoSuchLibrary.out"}));
}

TEST_F(LoadSharedLibraryInterfaceTest, MissingLoaderPassesThrough) {
  LoaderRecorder recorder;
  // A missing library ends in a status code, but a missing loader function does not: the
  // PosixError reaches the caller.
  platform::unregisterSymbol("VxLoadLibraryFromPath");
  LoadedInterface<IValue> result;
  StatusChain status;
  EXPECT_THROW_AT(osdep::PosixError,
                  LoadSharedLibraryInterface(Wide(QO_TEST_MODULE), qo_test_module::kMakeValue,
                                             result, status),
                  "qo/vok/osdep/SharedLibrary", 299);
}

TEST(LoadSharedLibraryInterface, ReusedResultDropsTheOldInterfaceBeforeItsLibrary) {
  // The first interface comes from a copy of the module that nothing else
  // holds, so that dropping its library unloads its code.
  TempDirectory dir;
  ASSERT_TRUE(dir.ok());
  CopyModuleTo(dir.at("qotestcopy.out"));
  LoaderRecorder recorder;
  {
    LoadedInterface<IValue> result;
    StatusChain status;
    LoadSharedLibraryInterface(Wide(dir.at("qotestcopy.out")), qo_test_module::kMakeValue, result,
                               status);
    ASSERT_NE(result.interface.get(), nullptr);
    // The old interface's code lives in the copied library. It has to be released while that
    // library is still loaded, or its destruction would run code that is no longer mapped.
    LoadSharedLibraryInterface(Wide(QO_TEST_MODULE), qo_test_module::kMakeValue, result, status);
    EXPECT_EQ(status.code, 0);
    ASSERT_NE(result.interface.get(), nullptr);
    EXPECT_EQ(result.interface->value(), qo_test_module::kValue);
    EXPECT_EQ(Narrow(result.library.getName()), QO_TEST_MODULE);
  }
  EXPECT_EQ(recorder.frees(), static_cast<int>(recorder.loads().size()));
}

}  // namespace
}  // namespace vok
}  // namespace qo

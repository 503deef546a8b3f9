/*
 * Runs SharedLibrary against a real test module, from the default name and directory through
 * loading, lookup and copying to unloading. Tests that count loader calls or take a loader
 * function away create a LoaderRecorder first, and the real functions come back when it leaves
 * scope. That makes the nesting of scopes matter: it decides whether a destructor meets the
 * altered or the real loader. Thrown errors are matched by the file and line they carry, while
 * failures inside a destructor can only be read from a CapturedLog.
 */
#include "qo/vok/osdep/SharedLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ControllerRootScope.h"
#include "testing/TempDirectory.h"
#include "testing/WStringText.h"
#include "modules/TestModuleInterfaces.h"
#include "platform/hooks.h"
#include "qo/vok/osdep/PosixError.h"
#include "testing/CapturedLog.h"
#include "testing/ExpectThrowAt.h"
#include "testing/LoaderRecorder.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using testing_support::wstring::Narrow;
using testing_support::wstring::Wide;
using testing_support::CapturedLog;
using testing_support::LoaderRecorder;

const char* const kFile = "qo/vok/osdep/SharedLibrary";

WString ModulePath() { return Wide(QO_TEST_MODULE); }

TEST(SharedLibrary, AddDefaultExtension) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"tembrask", "tembrask.out"},
      {"/c/lib/x.so", "/c/lib/x.so"},
      {"/c/lib/", "/c/lib/"},
      {"", ""},
      {"dir.d/name", "dir.d/name.out"},  // a dot in a directory does not count
      {"a/.hidden", "a/.hidden"},
      {"/c/qo-rt/system/tembrask", "/c/qo-rt/system/tembrask.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Narrow(SharedLibrary::addDefaultExtension(Wide(c.name))), c.want);
  }
  EXPECT_EQ(Narrow(SharedLibrary::defaultDirectory()), "/c/qo-rt/system");
}

TEST(SharedLibrary, LoadsAndFindsFunctions) {
  SharedLibrary library(ModulePath(), true, false);
  ASSERT_TRUE(library.isLoaded());
  EXPECT_EQ(Narrow(library.getName()), QO_TEST_MODULE);  // has an extension already
  void* live = library.getFunctionPointer(NString(qo_test_module::kLiveObjectsName), false);
  ASSERT_NE(live, nullptr);
  // Calling through the pointer shows that the address is a usable function and not merely
  // non-null.
  EXPECT_EQ(reinterpret_cast<qo_test_module::LiveObjectsFn>(live)(), 0);
  // The wide overload must find the same address as the narrow one. With true as the last argument
  // a missing function gives null, with false it throws.
  EXPECT_EQ(library.getFunctionPointer(Wide(qo_test_module::kLiveObjectsName), true), live);
  EXPECT_EQ(library.getFunctionPointer(NString("qoNoSuchFunction"), true), nullptr);
}

TEST(SharedLibrary, MissingFunctionThrowsUnlessOptional) {
  SharedLibrary library(ModulePath(), true, false);
  EXPECT_THROW_AT(PosixError, library.getFunctionPointer(NString("qoNoSuchFunction"), false), kFile,
                  345);
  try {
    library.getFunctionPointer(Wide("qoNoSuchFunction"), false);
    ADD_FAILURE() << "did not throw";
  } catch (const PosixError& e) {
    EXPECT_STREQ(e.what(), "SharedLibrary::getFunctionPointer failed");
    EXPECT_EQ(e.getErrorCode(), 0u);
  }
}

TEST(SharedLibrary, ALibraryThatCannotBeLoadedHoldsNothing) {
  // The recorder outlives the library, so a free made by the destructor would be counted. A count
  // of 0 shows that a failed load leaves nothing to release.
  LoaderRecorder recorder;
  {
    SharedLibrary library(Wide("/nonexistent/qoNoSuchLibrary"), true, false);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.getFunctionPointer(NString(qo_test_module::kLiveObjectsName), true), nullptr);
    EXPECT_THROW_AT(PosixError,
                    library.getFunctionPointer(NString(qo_test_module::kLiveObjectsName), false),
                    kFile, 345);
  }
  EXPECT_EQ(recorder.loads(), std::vector<std::string>{"/nonexistent/qoNoSuchLibrary.out"});
  EXPECT_EQ(recorder.frees(), 0);
  // The empty name loads nothing.
  SharedLibrary empty(WString(), true, false);
  // The count is still the 1 of the failed load above, so the loader was not even called for the
  // empty name.
  EXPECT_EQ(recorder.loads().size(), 1u);
}

TEST(SharedLibrary, ControllerPathsAreMapped) {
  testing_support::TempDirectory root;
  ASSERT_TRUE(root.ok());
  testing_support::ControllerRootScope inRoot(root.path());
  LoaderRecorder recorder;
  SharedLibrary library(Wide("/c/qo-rt/system/tembrask"), true, false);
  // The path reaches the loader with both changes made: ".out" added at the end and the controller
  // root put in front.
  EXPECT_EQ(recorder.loads(), std::vector<std::string>{root.path() + "/c/qo-rt/system/tembrask.out"});
}

TEST(SharedLibrary, MissingOrNullLoaderFunctions) {
  struct Case {
    const char* symbol;
    bool registeredNull;  // else not registered at all
    u32 line;
    const char* message;
  } cases[] = {
      {"VxLoadLibraryFromPath", false, 299, "SharedLibrary::load got error loading library loader symbol"},
      {"VxLoadLibraryFromPath", true, 303, "SharedLibrary::load loaded symbol OK but value was NULL"},
      {"VxFreeLibrary", false, 322, "SharedLibrary::unload got error loading library unloader symbol"},
      {"VxFreeLibrary", true, 326, "SharedLibrary::unload loaded symbol OK but value was NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The expected line also picks the operation: 299 and 303 belong to load, 322 and 326 to
    // unload.
    const bool onUnload = c.line >= 322;
    // This load happens while the loader functions are intact, so that the unload cases have
    // something to release.
    SharedLibrary held(ModulePath(), true, false);
    // Puts the real functions back before `held` goes.
    LoaderRecorder recorder;
    if (c.registeredNull) {
      platform::registerSymbol(c.symbol, nullptr);
    } else {
      platform::unregisterSymbol(c.symbol);
    }
    try {
      if (onUnload) {
        held.unload();
      } else {
        // The constructor does the load, so it is the constructor that throws, and no object is
        // left to destroy.
        SharedLibrary fresh(ModulePath(), true, false);
      }
      ADD_FAILURE() << "did not throw";
    } catch (const PosixError& e) {
      EXPECT_EQ(e.getLine(), c.line);
      EXPECT_STREQ(e.getFile(), kFile);
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.getErrorCode(), 0u);
    }
  }
}

TEST(SharedLibrary, DestructorNeverThrows) {
  CapturedLog log(true);
  MODULE_HANDLE left = 0;
  {
    LoaderRecorder recorder;
    {
      SharedLibrary library(ModulePath(), true, false);
      left = library.getHandle();
      // The function is removed only after the load succeeded. The library's destructor then runs
      // at the inner brace, before the recorder restores the function at the outer one, and so has
      // to fail without throwing.
      platform::unregisterSymbol("VxFreeLibrary");
    }
  }
  // The failed unload left the module loaded, so the test releases it through the handle it saved.
  LoaderRecorder::freeReally(left);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("SharedLibrary::unload got error loading library unloader symbol"),
            std::string::npos)
      << lines[0];
}

TEST(SharedLibrary, NothingHeldNeedsNoUnloader) {
  CapturedLog log(true);
  LoaderRecorder recorder;
  // Without this function an attempted unload would log a line, as in the test above. An empty log
  // therefore shows that neither destructor tried one.
  platform::unregisterSymbol("VxFreeLibrary");
  { SharedLibrary empty; }
  { SharedLibrary failed(Wide("/nonexistent/qoNoSuchLibrary"), true, false); }
  EXPECT_TRUE(log.lines().empty());
}

TEST(SharedLibrary, CopiesHoldTheirOwnLoads) {
  LoaderRecorder recorder;
  {
    SharedLibrary a(ModulePath(), true, false);
    // A copy makes a load of its own instead of sharing the handle, so the count goes from 1 to 2.
    // The assignment to c makes it 3, with no free because c held nothing.
    SharedLibrary b(a);
    EXPECT_TRUE(b.isLoaded());
    EXPECT_EQ(recorder.loads().size(), 2u);
    SharedLibrary c;
    c = a;
    EXPECT_EQ(recorder.loads().size(), 3u);
    EXPECT_EQ(recorder.frees(), 0);
    c = SharedLibrary();  // drops what c held
    EXPECT_EQ(recorder.frees(), 1);
    EXPECT_FALSE(c.isLoaded());
    SharedLibrary d(c);  // a copy of nothing loads nothing
    EXPECT_EQ(recorder.loads().size(), 3u);
    // Self-assignment must leave the library loaded. The counts are not checked at this point,
    // because the comparison at the end holds whether or not it loads again.
    a = a;
    EXPECT_TRUE(a.isLoaded());
  }
  // All four objects are gone here, so each load must have been matched by one free.
  EXPECT_EQ(recorder.frees(), static_cast<int>(recorder.loads().size()));
}

TEST(SharedLibrary, KeepsTheLoadWhenAskedNotToUnload) {
  LoaderRecorder recorder;
  MODULE_HANDLE left = 0;
  {
    // The false in second place tells the destructor to leave the module loaded.
    SharedLibrary library(ModulePath(), false, false);
    left = library.getHandle();
    SharedLibrary copy(library);
    copy.unload();
    // An explicit unload still frees. The count stays at 1 after the scope ends, so the
    // destructors added nothing.
    EXPECT_EQ(recorder.frees(), 1);
  }
  EXPECT_EQ(recorder.frees(), 1);
  LoaderRecorder::freeReally(left);
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

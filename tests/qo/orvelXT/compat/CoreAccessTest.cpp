/*
 * Checks that the core double can be reached through the real shared library loader, which the
 * socket tests rely on. A core loads only while a double lives and only for the version its entry
 * accepts, and releasing the loaded interface unloads the module again.
 */
#include <gtest/gtest.h>

#include "CoreDouble.h"
#include "SocketTestSupport.h"
#include "platform/orvel/XTCore.h"
#include "platform/orvel/XTCoreControl.h"
#include "qo/vok/LoadSharedLibrary.h"

namespace socket_test {
namespace {

using qo::orvelXT::IOrvelXT3;
using qo::vok::LoadedInterface;
using qo::vok::LoadSharedLibraryInterface;
using qo::vok::StatusChain;

TEST(CoreAccess, NoCoreUntilATestProvidesOne) {
  ControllerRoot root;
  ASSERT_TRUE(root.ok());
  LoadedInterface<IOrvelXT3> core;
  StatusChain status;
  LoadSharedLibraryInterface(qo::vok::WString(u"tembrask"), qo::orvelXT::kXTCoreInterfaceVersion,
                             core, status);
  EXPECT_LT(status.code, 0);
  EXPECT_EQ(nullptr, core.interface.get());
  EXPECT_FALSE(core.library.isLoaded());
}

TEST(CoreAccess, AProvidedCoreLoadsFromTheSystemDirectory) {
  ControllerRoot root;
  ASSERT_TRUE(root.ok());
  // Constructing the double is what offers it to the loader; nothing else needs to be installed.
  qo::vok::SmartPtr<CoreDouble> double_(new CoreDouble);
  {
    // The inner block ends the life of the loaded interface and the query, so the counts after it
    // can be checked for 0.
    LoadedInterface<IOrvelXT3> core;
    StatusChain status;
    LoadSharedLibraryInterface(qo::vok::WString(u"tembrask"),
                               qo::orvelXT::kXTCoreInterfaceVersion, core, status);
    EXPECT_EQ(0, status.code);
    EXPECT_EQ(static_cast<IOrvelXT3*>(double_.get()), core.interface.get());
    EXPECT_EQ(1, platform::orvel::xtCoreLoads());

    StatusChain queryStatus;
    auto query = core.interface->newServiceQuery(u"peer", queryStatus);
    EXPECT_EQ(0, queryStatus.code);
    ASSERT_NE(nullptr, query.get());
    EXPECT_EQ(1, double_->liveQueries());
  }
  EXPECT_EQ(0, platform::orvel::xtCoreLoads());
  EXPECT_EQ(0, double_->liveQueries());

  // Another version is refused by the entry.
  LoadedInterface<IOrvelXT3> other;
  StatusChain status;
  // The module is found, but its entry accepts only 2001. The load count must return to 0, so a
  // refusal may not leave the module loaded.
  LoadSharedLibraryInterface(qo::vok::WString(u"tembrask"), 2000, other, status);
  EXPECT_LT(status.code, 0);
  EXPECT_EQ(nullptr, other.interface.get());
  EXPECT_EQ(0, platform::orvel::xtCoreLoads());
}

TEST(CoreAccess, AWithdrawnCoreNoLongerLoads) {
  ControllerRoot root;
  // The double is destroyed at once, and its destructor withdraws the entry from the loader.
  ASSERT_TRUE(root.ok());
  { qo::vok::SmartPtr<CoreDouble> double_(new CoreDouble); }
  LoadedInterface<IOrvelXT3> core;
  StatusChain status;
  LoadSharedLibraryInterface(qo::vok::WString(u"tembrask"), qo::orvelXT::kXTCoreInterfaceVersion,
                             core, status);
  EXPECT_LT(status.code, 0);
  EXPECT_EQ(nullptr, core.interface.get());
}

}  // namespace
}  // namespace socket_test

/*
 * Checks that RTSymbolLoader fills its function pointers by symbol name and leaves null those it
 * cannot find. The loader is one shared instance that looks symbols up once, so a change to the
 * registered symbols shows after reload(). The tests register stubs by name and the fixture takes
 * them out again.
 */
#include "qo/vok/osdep/RTSymbolLoader.h"

#include <gtest/gtest.h>

#include "platform/hooks.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

i32 DeviceCount() { return 2; }
// Compared by address and not called, so its result does not matter.
i32 MacByIndex(i32, char*, u32*) { return 0; }

const char* const kNames[] = {"MultiByteToWideChar", "WideCharToMultiByte",
                              "enetGetNetworkDeviceCount", "enetGetIPAddressByIndex",
                              "enetGetMACAddressByIndex"};

class RTSymbolLoaderTest : public ::testing::Test {
 protected:
  // Unregistering comes before the reload, so the shared loader drops the stub addresses. In the
  // other order it would keep them for the next test.
  void TearDown() override {
    for (const char* name : kNames) platform::unregisterSymbol(name);
    RTSymbolLoader::instance().reload();
  }
};

TEST_F(RTSymbolLoaderTest, AbsentSymbolsStayNull) {
  RTSymbolLoader& loader = RTSymbolLoader::instance();
  EXPECT_EQ(&loader, &RTSymbolLoader::instance());
  EXPECT_EQ(loader.multiByteToWideChar, nullptr);
  EXPECT_EQ(loader.wideCharToMultiByte, nullptr);
  EXPECT_EQ(loader.enetGetNetworkDeviceCount, nullptr);
  EXPECT_EQ(loader.enetGetIPAddressByIndex, nullptr);
  EXPECT_EQ(loader.enetGetMACAddressByIndex, nullptr);
}

TEST_F(RTSymbolLoaderTest, RegisteredSymbolsAreFoundByName) {
  platform::registerSymbol("enetGetNetworkDeviceCount", reinterpret_cast<void*>(&DeviceCount));
  platform::registerSymbol("enetGetMACAddressByIndex", reinterpret_cast<void*>(&MacByIndex));
  RTSymbolLoader& loader = RTSymbolLoader::instance();
  // Looked up once: nothing changes until the lookup is redone.
  EXPECT_EQ(loader.enetGetNetworkDeviceCount, nullptr);
  loader.reload();
  // Fatal on null, because the next line calls through the pointer.
  ASSERT_NE(loader.enetGetNetworkDeviceCount, nullptr);
  EXPECT_EQ(loader.enetGetNetworkDeviceCount(), 2);
  EXPECT_EQ(loader.enetGetMACAddressByIndex, &MacByIndex);
  // Symbols that were not registered stay null even when others are found.
  EXPECT_EQ(loader.enetGetIPAddressByIndex, nullptr);
  EXPECT_EQ(loader.multiByteToWideChar, nullptr);
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Checks which of two protocols, classic and XT, stay on for a given configuration file, set of
 * installed library files and service class. The fixture points the controller root at a temporary
 * directory, so the code under test finds its configuration and libraries there. The main table
 * rebuilds those files for each row, makes one call, and compares both flags and the log. The two
 * plain tests at the end need no files: they check how a service class maps to its switch prefix
 * and a library name to its path.
 */
#include "qo/orvelXT/compat/GetEnabledProtocols.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/hooks.h"
#include "testing/TempDirectory.h"
#include "testing/CapturedLog.h"

namespace qo {
namespace orvelXT {
namespace compat {
namespace {

using testing_support::TempDirectory;
using testing_support::WriteText;

class GetEnabledProtocolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.ok());
    // From here on the absolute path /qo-rt.ini means the file of that name below the temporary
    // directory, so this has to come before the code under test runs.
    platform::setControllerRoot(root.path());
    ::mkdir(root.at("c").c_str(), 0755);
    ::mkdir(root.at("c/qo-rt").c_str(), 0755);
    ::mkdir(root.at("c/qo-rt/system").c_str(), 0755);
  }
  // The controller root outlives the fixture, so it is emptied again; otherwise a later test would
  // still resolve its paths below this test's directory.
  void TearDown() override { platform::setControllerRoot(""); }

  void writeConfig(const std::string& text) { WriteText(root.at("qo-rt.ini"), text); }
  // The content is no loadable module: for these tests the presence of the file is what counts.
  void installLibrary(const char* name) {
    WriteText(root.at(std::string("c/qo-rt/system/") + name), "module");
  }

  TempDirectory root;
};

struct Case {
  const char* name;
  const char* config;  // null: no file
  bool socketLibrary;  // qmsock_impl.out present
  bool objectEnvLibrary;  // qmobenv_impl.out present
  // Null stands for no service class; then just the Global switches and the socket library decide.
  const vok::WChar* serviceClass;
  bool classic;
  bool xt;
  // True where both protocols would end up off, which must log exactly one line; the other rows
  // must log none.
  bool asserted;
};

TEST_F(GetEnabledProtocolsTest, TableOfSwitchesAndFiles) {
  // Two sources can turn classic off: a switch or an absent library file. In the row with XT off
  // and no library, the switch makes xt false and the absent file would make classic false too, so
  // classic is forced back to true and the assertion is logged. A class switch can add to a Global
  // one but not cancel it.
  const Case cases[] = {
      {"no configuration", nullptr, true, false, nullptr, true, true, false},
      {"no classic socket library", nullptr, false, false, nullptr, false, true, false},
      {"global XT off", "[orvel]\nGlobal.DisableOrvelXT=True\n", true, false, nullptr, true, false,
       false},
      {"global classic off", "[orvel]\nGlobal.DisableOrvel=true\n", true, false, nullptr, false,
       true, false},
      {"XT off and no library: both off, classic anyway", "[orvel]\nGlobal.DisableOrvelXT=TRUE\n",
       false, false, nullptr, true, false, true},
      {"False leaves the switch", "[orvel]\nGlobal.DisableOrvelXT=False\n", true, false, nullptr,
       true, true, false},
      {"1 is no boolean", "[orvel]\nGlobal.DisableOrvelXT=1\nGlobal.DisableOrvel=1\n", true, false,
       nullptr, true, true, false},
      {"another section", "[other]\nGlobal.DisableOrvelXT=True\n", true, false, nullptr, true, true,
       false},
      {"class switch disables classic",
       "[orvel]\nGlobal.DisableOrvel=False\nRequestProcessor.DisableOrvel=True\n", true, false,
       u"QO_REQUEST_PROCESSOR", false, true, false},
      {"class cannot undo a global switch",
       "[orvel]\nGlobal.DisableOrvel=True\nRequestProcessor.DisableOrvel=False\n", true, false,
       u"QO_REQUEST_PROCESSOR", false, true, false},
      {"class switches ignored without a class", "[orvel]\nRequestProcessor.DisableOrvel=True\n",
       true, false, nullptr, true, true, false},
      {"class XT switch", "[orvel]\nTimeSynch.DisableOrvelXT=True\n", true, false, u"timesync",
       true, false, false},
      {"RZV needs the object-environment library", nullptr, true, false, u"process", false, true,
       false},
      {"RZV with both libraries", nullptr, true, true, u"PROCESS", true, true, false},
      {"RZV number switch", "[orvel]\nRZV.DisableOrvelXT=2\n", true, true, u"CONTROLENV_BROWSER",
       true, false, false},
      {"RZV number 0 leaves it", "[orvel]\nRZV.DisableOrvelXT=0\n", true, true,
       u"CONTROLENV_REALTIME", true, true, false},
      {"RZV number switch needs an RZV class", "[orvel]\nRZV.DisableOrvelXT=2\n", true, true,
       u"CLASSADS", true, true, false},
  };
  // The rows share one directory, so each starts by deleting what the row before it left; an
  // unlink of an absent file fails without effect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(root.at("qo-rt.ini").c_str());
    ::unlink(root.at("c/qo-rt/system/qmsock_impl.out").c_str());
    ::unlink(root.at("c/qo-rt/system/qmobenv_impl.out").c_str());
    if (c.config != nullptr) writeConfig(c.config);
    if (c.socketLibrary) installLibrary("qmsock_impl.out");
    if (c.objectEnvLibrary) installLibrary("qmobenv_impl.out");
    // The capture lasts for one row, so a line logged by one row is not counted in the next.
    testing_support::CapturedLog log(true);
    bool classic = false;
    bool xt = false;
    GetEnabledProtocols(c.serviceClass, classic, xt);
    EXPECT_EQ(c.classic, classic);
    EXPECT_EQ(c.xt, xt);
    const auto lines = log.lines();
    if (c.asserted) {
      ASSERT_EQ(1u, lines.size());
      EXPECT_NE(std::string::npos,
                lines[0].find("qo/orvelXT/compat/GetEnabledProtocols(181): Release Assertion "
                              "failed: you should not disable all protocol modes"));
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST(ServiceClassPrefix, TableIgnoringCase) {
  // The names on the left are service classes and those on the right are prefixes, and the two
  // sets differ: TimeSync gives TimeSynch, yet TimeSynch itself is no class and gives null.
  const struct {
    const vok::WChar* serviceClass;
    const char* prefix;
  } cases[] = {
      {u"CLASSADS", "QMADS"},
      {u"process", "RZV"},
      {u"Controlenv_Browser", "RZV"},
      {u"CONTROLENV_REALTIME", "RZV"},
      {u"security_domain", "Domain"},
      {u"ALARMSERVER", "AlarmServer"},
      {u"QO_REQUEST_PROCESSOR", "RequestProcessor"},
      {u"TimeSync", "TimeSynch"},
      {u"TimeSynch", nullptr},
      {u"", nullptr},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const char* prefix = ServiceClassPrefix(c.serviceClass);
    if (c.prefix == nullptr) {
      EXPECT_EQ(nullptr, prefix);
    } else {
      ASSERT_NE(nullptr, prefix);
      EXPECT_STREQ(c.prefix, prefix);
    }
  }
}

TEST(SystemLibraryPath, AddsTheExtensionOnlyWhenMissing) {
  // The first name has no extension and gets .out; the second already ends in .so and keeps it.
  EXPECT_TRUE(SystemLibraryPath(u"qmsock_impl") == vok::WString(u"/c/qo-rt/system/qmsock_impl.out"));
  EXPECT_TRUE(SystemLibraryPath(u"tembrask.so") == vok::WString(u"/c/qo-rt/system/tembrask.so"));
  EXPECT_STREQ("/qo-rt.ini", ConfigurationFileName().c_str());
}

}  // namespace
}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

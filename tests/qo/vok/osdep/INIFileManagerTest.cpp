/*
 * Checks how INIFileManager turns ini text into bool and unsigned values, and that a failed lookup
 * leaves the caller's variable untouched. Callers depend on that rule: they put the default into
 * the variable first, as ReadKey does. The fixture writes files below a temporary controller root,
 * and the manager gets controller paths such as "/qo-rt.ini" that resolve inside it. A file has to
 * be written before the manager is constructed or load() is called, since lookups do not go back
 * to the file. The last test runs the table from ConfigurationKeys through ReadKey against
 * missing, valid and malformed files.
 */
#include "qo/vok/osdep/INIFileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <type_traits>

#include "testing/TempDirectory.h"
#include "platform/hooks.h"
#include "qo/vok/osdep/ConfigurationKeys.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using testing_support::TempDirectory;
using testing_support::WriteText;

// A copy would leave two managers holding one INI object, so an attempt to copy has to fail at
// compile time.
static_assert(!std::is_copy_constructible<INIFileManager>::value, "one owner of the INI object");
static_assert(!std::is_copy_assignable<INIFileManager>::value, "one owner of the INI object");

// Each test reads its configuration files from its own controller root.
class INIFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without its
    // own directory.
    ASSERT_TRUE(tmp.ok());
    platform::setControllerRoot(tmp.path());
  }
  // The temporary directory goes away with the fixture, so the root must not keep pointing at it.
  void TearDown() override { platform::setControllerRoot(""); }

  void writeRuntimeIni(const std::string& text) { WriteText(tmp.at("qo-rt.ini"), text); }
  // mkdir creates one level at a time, so the parents come first. Its results are ignored because
  // a second call in the same test finds the directories already there.
  void writeFrameworkIni(const std::string& text) {
    ::mkdir(tmp.at("c").c_str(), 0777);
    ::mkdir(tmp.at("c/qo-rt").c_str(), 0777);
    ::mkdir(tmp.at("c/qo-rt/config").c_str(), 0777);
    WriteText(tmp.at("c/qo-rt/config/DeploymentFramework.ini"), text);
  }

  TempDirectory tmp;
};

TEST_F(INIFileManagerTest, BoolValues) {
  struct Case {
    const char* value;
    int code;  // what the reader answers: 1 found, 0 missing or blank, -5024
    // Counts only where code is 1; otherwise the variable keeps its starting value.
    bool result;
  } const cases[] = {
      {"True", 1, true},   {"TRUE", 1, true},  {"true ", 1, true}, {"False", 1, false},
      {"fAlSe", 1, false}, {"yes", -5024, false}, {"1", -5024, false}, {"0", -5024, false},
      {"Truex", -5024, false}, {"\"True\"", 1, true},  // double quotes are stripped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    writeRuntimeIni(std::string("[S]\nKey = ") + c.value + "\n");
    INIFileManager m(NString("/qo-rt.ini"), NString("S"));
    EXPECT_TRUE(m.loaded());
    uint32_t raw = 7;
    // The reader behind it, for the code.
    IniHandle ini = IniCreate(0);
    ASSERT_NE(ini, nullptr);
    // The reader takes a path of the host, hence tmp.at(), while the manager above takes the
    // controller path.
    ASSERT_EQ(IniReadFile(ini, tmp.at("qo-rt.ini").c_str()), 0);
    EXPECT_EQ(IniGetBool(ini, "S", "Key", &raw), c.code);
    IniFree(ini);
    // Both starting values are needed: a failed lookup that wrote false would go unnoticed if the
    // variable were false already. With "yes" a true must stay true.
    for (bool initial : {false, true}) {
      bool value = initial;
      EXPECT_EQ(m.getBool(m.section(), NString("Key"), value), c.code == 1);
      EXPECT_EQ(value, c.code == 1 ? c.result : initial);
    }
  }
}

// 4294967295 is the largest value that fits, and 4294967296 is refused instead of wrapping to 0. A
// minus sign is refused even in "-0", although a plus sign is accepted.
TEST_F(INIFileManagerTest, UnsignedValues) {
  struct Case {
    const char* value;
    bool found;
    u32 result;
  } const cases[] = {
      {"42", true, 42},        {" 42 ", true, 42},    {"0", true, 0},
      {"+5", true, 5},         {"4294967295", true, 4294967295u},
      {"-1", false, 0},        {"4294967296", false, 0}, {"0x10", false, 0},
      {"4 2", false, 0},       {"ten", false, 0},    {"-0", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    writeRuntimeIni(std::string("[S]\nKey=") + c.value + "\n");
    INIFileManager m(NString("/qo-rt.ini"), NString("S"));
    // A value that no row expects as a result, so an untouched variable can be told from a written
    // one.
    u32 value = 1234;
    EXPECT_EQ(m.getU32(m.section(), NString("Key"), value), c.found);
    EXPECT_EQ(value, c.found ? c.result : 1234u);
  }
}

TEST_F(INIFileManagerTest, MissingKeysSectionsAndFiles) {
  writeRuntimeIni("[S]\nKey = True\nBlank =\n");
  INIFileManager m(NString("/qo-rt.ini"), NString("S"));
  bool flag = true;
  u32 number = 9;
  EXPECT_FALSE(m.getBool(NString("S"), NString("Other"), flag));
  // The key exists, but in section S; a lookup must not fall back to another section.
  EXPECT_FALSE(m.getBool(NString("T"), NString("Key"), flag));
  EXPECT_FALSE(m.getBool(NString("S"), NString("Blank"), flag));
  EXPECT_FALSE(m.getU32(NString("S"), NString("Key"), number));
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, 9u);

  // A missing file does not make the constructor throw. It shows in loaded(), and lookups then
  // fail like those for a missing key.
  INIFileManager absent(NString("/c/qo-rt/config/none.ini"), NString("S"));
  EXPECT_FALSE(absent.loaded());
  flag = false;
  EXPECT_FALSE(absent.getBool(absent.section(), NString("Key"), flag));
  EXPECT_FALSE(flag);

  // UTF-16 is refused as a whole.
  writeRuntimeIni(std::string("\xFF\xFE[\0S\0]\0", 8));
  // The length 8 is given explicitly above because the text contains zero bytes, which would end
  // it early otherwise.
  INIFileManager wide(NString("/qo-rt.ini"), NString("S"));
  EXPECT_FALSE(wide.loaded());
  EXPECT_FALSE(wide.getBool(wide.section(), NString("Key"), flag));
}

TEST_F(INIFileManagerTest, EmptyNamesMeanQuenlowAndDefault) {
  // The same key name holds 17 in one section and True in the other, so the test can tell which
  // section was read.
  writeRuntimeIni("[Quenlow]\nDefault = 17\nOther = True\n[S]\nDefault = True\n");
  INIFileManager m(NString("/qo-rt.ini"), NString(""));
  u32 number = 0;
  EXPECT_TRUE(m.getU32(m.section(), NString(""), number));
  EXPECT_EQ(number, 17u);
  bool flag = false;
  EXPECT_TRUE(m.getBool(NString(), NString("Other"), flag));
  EXPECT_TRUE(flag);
  flag = false;
  EXPECT_TRUE(m.getBool(NString("S"), NString(), flag));
  EXPECT_TRUE(flag);

  EXPECT_STREQ(determineSection(NString()).c_str(), "Quenlow");
  EXPECT_STREQ(determineKey(NString()).c_str(), "Default");
  const NString given("Given");
  // A name that is not empty comes back as a reference to the argument itself, not a copy, so the
  // result must not be kept longer than the argument.
  EXPECT_EQ(&determineSection(given), &given);
  EXPECT_EQ(&determineKey(given), &given);
}

TEST_F(INIFileManagerTest, LoadReadsTheFileAgain) {
  INIFileManager m(NString("/qo-rt.ini"), NString("S"));
  EXPECT_FALSE(m.loaded());
  EXPECT_STREQ(m.path().c_str(), "/qo-rt.ini");
  writeRuntimeIni("[S]\nKey = 3\n");
  u32 value = 0;
  // The file exists by now, but the manager still holds what it found at construction; only load()
  // picks it up.
  EXPECT_FALSE(m.getU32(m.section(), NString("Key"), value));
  m.load();
  EXPECT_TRUE(m.loaded());
  EXPECT_TRUE(m.getU32(m.section(), NString("Key"), value));
  EXPECT_EQ(value, 3u);
  writeRuntimeIni("[S]\n");
  // Loading replaces the earlier content instead of merging into it, so the key is gone.
  m.load();
  EXPECT_FALSE(m.getU32(m.section(), NString("Key"), value));
}

// Every key the module reads, as its reader reads it: the manager with the
// file and section, a variable holding the default, one lookup.
struct ConfigRead {
  // An owning string, because the framework path is joined from two constants at run time; the
  // same goes for key.
  std::string file;
  const char* section;
  std::string key;
  bool isBool;
  u32 defaultValue;
  u32 configured;  // the value the test file gives
};

// The result of the lookup can be ignored, because the variable still holds the default when
// nothing usable was found.
u32 ReadKey(const ConfigRead& r) {
  INIFileManager m(NString(r.file.c_str()), NString(r.section));
  if (r.isBool) {
    bool value = r.defaultValue != 0;
    m.getBool(m.section(), NString(r.key.c_str()), value);
    return value ? 1 : 0;
  }
  u32 value = r.defaultValue;
  m.getU32(m.section(), NString(r.key.c_str()), value);
  return value;
}

// The framework entry has to stay last, since the test checks its path through keys.back(). Each
// configured value must match the text that the test writes into its ini files.
std::vector<ConfigRead> ConfigurationKeys() {
  using namespace config;
  const std::string framework = std::string(kConfigDirectory) + kDeploymentFrameworkIni;
  const std::string global = kOrvelGlobalPrefix;
  return {
      {kRuntimeIniPath, kReleaseAssertSection, kShowReleaseAssertsKey, true,
       kShowReleaseAssertsDefault, 1},
      {kRuntimeIniPath, kSharedSection, kLocalAdapterCacheTimeoutKey, false,
       kLocalAdapterCacheTimeoutDefault, 25},
      {kRuntimeIniPath, kOrvelSection, global + kDisableOrvelSuffix, true, kDisableOrvelDefault, 1},
      {kRuntimeIniPath, kOrvelSection, global + kDisableOrvelXTSuffix, true, kDisableOrvelDefault,
       1},
      {kRuntimeIniPath, kOrvelSection, std::string("QO_REQUEST_PROCESSOR") + kDisableOrvelSuffix,
       true, kDisableOrvelDefault, 1},
      {kRuntimeIniPath, kOrvelSection, std::string("QO_REQUEST_PROCESSOR") + kDisableOrvelXTSuffix,
       true, kDisableOrvelDefault, 1},
      {kRuntimeIniPath, kOrvelSection, kRzvDisableOrvelXTKey, false, kRzvDisableOrvelXTDefault, 2},
      {framework, kGeneralSection, kDefaultSendTimeoutKey, false, kDefaultSendTimeoutDefault, 15},
  };
}

TEST_F(INIFileManagerTest, EveryConfigurationKey) {
  const std::vector<ConfigRead> keys = ConfigurationKeys();
  EXPECT_EQ(std::string(config::kRuntimeIniPath), "/qo-rt.ini");
  EXPECT_EQ(keys.back().file, "/c/qo-rt/config/DeploymentFramework.ini");
  // Spelled out as literals, because the loops below compare against the same constants and would
  // not notice a changed default.
  EXPECT_EQ(config::kShowReleaseAssertsDefault, false);
  EXPECT_EQ(config::kLocalAdapterCacheTimeoutDefault, 10u);
  EXPECT_EQ(config::kDefaultSendTimeoutDefault, 40u);
  EXPECT_EQ(config::kRzvDisableOrvelXTDefault, 0u);

  // No files: every reader keeps its default.
  for (const ConfigRead& r : keys) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(ReadKey(r), r.defaultValue);
  }

  // Files under the root, in the layout of the controller, with the names
  // in another case and blanks around them.
  writeRuntimeIni(
      "; controller-wide settings\r\n"
      "[ zfw ]\r\nshowreleaseasserts = true\r\n"
      "[Shared]\r\nLocalAdapterCacheTimeoutSeconds = 25\r\n"
      "[orvel]\r\nGlobal.DisableOrvel = True\r\nGlobal.DisableOrvelXT = True\r\n"
      "QO_REQUEST_PROCESSOR.DisableOrvel = True\r\nQO_REQUEST_PROCESSOR.DisableOrvelXT = True\r\n"
      "RZV.DisableOrvelXT = 2\r\n");
  writeFrameworkIni("[General]\nDefaultSendTimeout=15\n");
  for (const ConfigRead& r : keys) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(ReadKey(r), r.configured);
  }

  // Malformed values leave the defaults.
  writeRuntimeIni(
      "[ZFW]\nShowReleaseAsserts = 1\n[Shared]\nLocalAdapterCacheTimeoutSeconds = -3\n"
      "[orvel]\nGlobal.DisableOrvel = yes\nRZV.DisableOrvelXT = on\n");
  // 99999999999 does not fit in 32 bits, so the send timeout stays at 40. The keys for
  // QO_REQUEST_PROCESSOR are absent from this version of the runtime file and keep their defaults
  // as missing keys.
  writeFrameworkIni("[General]\nDefaultSendTimeout = 99999999999\n");
  for (const ConfigRead& r : keys) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(ReadKey(r), r.defaultValue);
  }
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Checks the wildcard matcher alone, then directory listings made with it. The fixture fills a
 * temporary directory with files, a dot name and two directories, and compares sorted listings
 * with the expected full paths. Flags combine as bits: 1 adds dot names, 2 keeps directories only
 * and 8 appends "." and "..". Other tests cover separators, relative patterns, missing directories
 * and the release of directory handles.
 */
#include "qo/vok/osdep/FindFiles.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "testing/TempDirectory.h"
#include "testing/WStringText.h"
#include "qo/vok/osdep/PosixError.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using testing_support::wstring::Narrow;
using testing_support::TempDirectory;
using testing_support::wstring::Wide;
using testing_support::WriteText;

TEST(MatchWildcard, Cases) {
  // Letters match without regard to case, and the mask has to cover the whole name. With "*ab" on
  // "abab" the star first takes nothing and "ab" fits, but two characters remain; the star must
  // then grow to take the first "ab" before the mask can end with the name.
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } const cases[] = {
      {"*.XML", "a.xml", true},   {"*.xml", "A.XML", true},  {"a?c", "abc", true},
      {"a?c", "ac", false},       {"*", "anything", true},   {"*", "", true},
      {"a*", "ba", false},        {"", "", true},            {"", "a", false},
      {"abc", "abc", true},       {"abc", "abcd", false},    {"abcd", "abc", false},
      {"a**", "a", true},         {"?", "", false},          {"*?", "", false},
      {"*?", "a", true},          {"?*?", "ab", true},       {"?*?", "a", false},
      {"*.*", "abc", false},      {"*.*", "a.b.c", true},
      // Each of these needs a '*' to give back characters it took first.
      {"*ab", "aab", true},       {"*ab", "abab", true},     {"*ab", "abac", false},
      {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYbZ", false}, {"*a*b", "aaab", true},
      {"*x", "xyx", true},        {"a*a", "a", false},       {"*aa?", "aaaab", true},
      {"*abc*abd", "abcabcabd", true}, {"*?b", "abab", true}, {"*a?c*", "aabcx", true},
      {"a*?*b", "ab", false},     {"a*?*b", "axb", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " ~ " + c.name);
    EXPECT_EQ(MatchWildcard(c.mask, c.name), c.match);
  }
  // A null mask or name counts as an empty string.
  EXPECT_TRUE(MatchWildcard(nullptr, ""));
  EXPECT_TRUE(MatchWildcard("*", nullptr));
  // Bytes above 0x7F compare as themselves whatever the sign of char.
  EXPECT_TRUE(MatchWildcard("caf\xE9*", "caf\xE9.txt"));
  EXPECT_FALSE(MatchWildcard("caf\xE9", "caf\xC9x"));
}

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.ok());
    // The names separate the rules: one extension in two cases, another extension, and a dot name.
    // Of the directories below, one also matches "*.xml".
    for (const char* name : {"a.xml", "B.XML", "c.txt", ".hidden"}) WriteText(tmp.at(name), "x");
    ASSERT_EQ(::mkdir(tmp.at("sub").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(tmp.at("sub.xml").c_str(), 0777), 0);
  }

  // The listing, sorted (the file system's order is its own).
  std::vector<std::string> find(const std::string& pattern, u32 flags, bool ignoreMissing = false) {
    Vector<WString> result;
    // An old entry that must be gone afterwards, which shows that FindFiles replaces the list and
    // does not append to it.
    result.push_back(WString(u"stale"));
    FindFiles(result, Wide(pattern), flags, ignoreMissing);
    return Sorted(result);
  }
  static std::vector<std::string> Sorted(const Vector<WString>& result) {
    std::vector<std::string> names;
    for (const WString& s : result) names.push_back(Narrow(s));
    std::sort(names.begin(), names.end());
    return names;
  }
  // Turns bare names into full paths and sorts them as find does, so the order in which a test
  // lists them is of no importance.
  std::vector<std::string> under(std::vector<std::string> names) const {
    for (std::string& n : names) n = tmp.at(n);
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDirectory tmp;
};

TEST_F(FindFilesTest, MasksAndFlags) {
  EXPECT_EQ(find(tmp.at("*.xml"), 0), under({"a.xml", "B.XML", "sub.xml"}));
  EXPECT_EQ(find(tmp.at("?.txt"), 0), under({"c.txt"}));
  EXPECT_EQ(find(tmp.at("*"), 0), under({"a.xml", "B.XML", "c.txt", "sub", "sub.xml"}));
  // Flag 1 lists dot names but never "." and "..".
  EXPECT_EQ(find(tmp.at("*"), 1),
            under({".hidden", "a.xml", "B.XML", "c.txt", "sub", "sub.xml"}));
  // A mask that itself begins with a dot does not bring out dot names; flag 1 is still needed.
  EXPECT_EQ(find(tmp.at(".*"), 0), std::vector<std::string>());
  EXPECT_EQ(find(tmp.at(".*"), 1), under({".hidden"}));
  // Flag 2: directories only, each with a trailing '/'.
  EXPECT_EQ(find(tmp.at("*"), 2), under({"sub/", "sub.xml/"}));
  EXPECT_EQ(find(tmp.at("*.xml"), 2), under({"sub.xml/"}));
  EXPECT_EQ(find(tmp.at("nothing*"), 0), std::vector<std::string>());
}

TEST_F(FindFilesTest, DotEntriesComeLast) {
  Vector<WString> result;
  // The two dot entries are added whatever the mask says, since "*.txt" matches neither. They
  // follow the matches and, even with flag 2, carry no trailing '/'.
  FindFiles(result, Wide(tmp.at("*.txt")), 8, false);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(Narrow(result[0]), tmp.at("c.txt"));
  EXPECT_EQ(Narrow(result[1]), tmp.at("."));
  EXPECT_EQ(Narrow(result[2]), tmp.at(".."));
  // Also when nothing matches, and with directories only.
  FindFiles(result, Wide(tmp.at("none")), 8 | 2, false);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(Narrow(result[0]), tmp.at("."));
  EXPECT_EQ(Narrow(result[1]), tmp.at(".."));
}

TEST_F(FindFilesTest, SeparatorsAndRelativePatterns) {
  // A backslash separates too; the later separator counts.
  EXPECT_EQ(find(tmp.path() + "\\*.txt", 0), std::vector<std::string>{tmp.path() + "/c.txt"});
  WriteText(tmp.at("sub/inner.txt"), "x");
  EXPECT_EQ(find(tmp.at("sub\\*.txt"), 0), std::vector<std::string>{tmp.at("sub/inner.txt")});
  // Here '/' is the later separator, so the backslash remains part of the directory name. No such
  // directory exists, and the list is empty although sub/inner.txt does.
  EXPECT_EQ(find(tmp.path() + "\\sub/*.txt", 0, true), std::vector<std::string>());
  ASSERT_EQ(::mkdir(tmp.at("sub/deeper").c_str(), 0777), 0);
  // Without a separator the current directory is listed.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  // The current directory belongs to the whole process, so the three listings are collected first
  // and compared after the way back.
  const std::vector<std::string> relative = find("*.txt", 0);
  const std::vector<std::string> directoriesOnly = find("s*", 2);
  const std::vector<std::string> belowRelative = find("sub/*", 2);
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(relative, std::vector<std::string>{"./c.txt"});
  // "./sub.xml/" sorts before "./sub/" because '.' is 0x2E and '/' is 0x2F.
  EXPECT_EQ(directoriesOnly, (std::vector<std::string>{"./sub.xml/", "./sub/"}));
  EXPECT_EQ(belowRelative, std::vector<std::string>{"sub/deeper/"});
}

TEST_F(FindFilesTest, MissingDirectories) {
  // A pattern that ends in its separator lists nothing, even for a missing
  // directory.
  EXPECT_EQ(find(tmp.at("missing/"), 0, false), std::vector<std::string>());
  EXPECT_EQ(find(tmp.at("missing/*"), 0, true), std::vector<std::string>());
  Vector<WString> result;
  // Default options ignore a missing directory, so this returns an empty list without throwing.
  FindFiles(result, FindFilesOptions(), Wide(tmp.at("missing/*")));
  EXPECT_TRUE(result.empty());
  EXPECT_THROW_AT(PosixError, find(tmp.at("missing/*"), 0, false), "qo/vok/osdep/FindFiles", 288);
  try {
    find(tmp.at("missing/*"), 0, false);
  } catch (const PosixError& e) {
    EXPECT_EQ(e.whatcode(), static_cast<u32>(ENOENT));
  }
  // A directory the code page cannot name is not opened.
  WString lossy = Wide(tmp.path());
  // The failed name conversion is treated like a missing directory: an empty list when those are
  // ignored, otherwise the same exception.
  lossy.append(1, static_cast<WChar>(0x0394));
  lossy.append(u"/*");
  FindFiles(result, lossy, 0, true);
  EXPECT_TRUE(result.empty());
  EXPECT_THROW_AT(PosixError, FindFiles(result, lossy, 0, false), "qo/vok/osdep/FindFiles", 288);
}

TEST(FindFilesRoot, PatternInTheRootListsTheRoot) {
  Vector<WString> result;
  // The directory part is the separator itself, so joining it to a name with one more '/' would
  // give "//name". Flag 2 makes the end of each entry predictable.
  FindFiles(result, WString(u"/*"), 2, false);
  ASSERT_FALSE(result.empty());
  for (const WString& entry : result) {
    const std::string name = Narrow(entry);
    SCOPED_TRACE(name);
    EXPECT_EQ(name[0], '/');
    EXPECT_NE(name[1], '/');
    EXPECT_EQ(name.back(), '/');
  }
}

TEST_F(FindFilesTest, OptionsOverloadListsDotNames) {
  Vector<WString> result;
  FindFiles(result, FindFilesOptions(), Wide(tmp.at("*")));
  EXPECT_EQ(Sorted(result), under({".hidden", "a.xml", "B.XML", "c.txt", "sub", "sub.xml"}));
}

// The count includes ".", ".." and the descriptor of this listing itself. They are the same on
// each call, so differences between two counts are meaningful, not the count alone.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

TEST_F(FindFilesTest, ClosesItsDirectory) {
  const int before = OpenDescriptors();
  // Twenty rounds of two listings, one with matches and one without, would leave 40 descriptors
  // open if neither closed its directory.
  for (int i = 0; i < 20; ++i) {
    find(tmp.at("*"), 1 | 2 | 8);
    find(tmp.at("x*"), 0);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

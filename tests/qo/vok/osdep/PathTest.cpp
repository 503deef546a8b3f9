/*
 * Checks the path text helpers and the file operations on wide paths. The text tests run through
 * tables, while the file tests work in a fresh temporary directory, acting through wide paths and
 * checking the result through narrow ones. Failures are matched by exception type and source
 * position, and PosixErrno() repeats a failing call to get its error number. The last tests cover
 * paths that do not convert and paths mapped under a controller root.
 */
#include "qo/vok/osdep/Path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/hooks.h"
#include "qo/vok/osdep/PosixError.h"
#include "testing/ControllerRootScope.h"
#include "testing/TempDirectory.h"
#include "testing/WStringText.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using exception::AccessDenied;
using exception::FileAlreadyExists;
using exception::InvalidArgument;
using exception::ObjectAlreadyExists;
using testing_support::Exists;
using testing_support::wstring::Narrow;
using testing_support::ReadText;
using testing_support::TempDirectory;
using testing_support::wstring::Wide;
using testing_support::WriteText;

// Source name expected in the exceptions; the number beside it in EXPECT_THROW_AT is the expected
// line there.
const char* const kFile = "qo/vok/osdep/path";

// errno of the PosixError that f throws (0 when it throws none).
template <class F>
u32 PosixErrno(F&& f) {
  // Just PosixError is caught. Any other exception leaves the helper and fails the calling test.
  try {
    f();
  } catch (const PosixError& e) {
    return e.whatcode();
  }
  return 0;
}

// With a ':' in the path, the character after the first one must be '/'; without one, the path
// must start with '/'. So "a:b:/c" fails because 'b' follows the first colon, and "/a:b" fails
// despite its leading slash.
TEST(PathText, IsAbsolutePath) {
  struct Case {
    const char* path;
    bool absolute;
  } const cases[] = {
      {"/x", true},   {"/c/qo-rt/system", true}, {"dev:/x", true}, {"host:/dir", true},
      {"dev:x", false}, {"c:dir", false},        {"x/y", false},   {"", false},
      {"a:b:/c", false}, {"/a:b", false},  // the first ':' decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsAbsolutePath(c.path), c.absolute);
    EXPECT_EQ(IsAbsolutePath(Wide(c.path).c_str()), c.absolute);
  }
  EXPECT_FALSE(IsAbsolutePath(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(IsAbsolutePath(static_cast<const WChar*>(nullptr)));
}

// An absolute name replaces the directory, and an empty directory leaves the name alone. Otherwise
// a separator is added unless the directory already ends in one, so an empty name gives "/c/dir/".
TEST(PathText, JoinPath) {
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;
  } const cases[] = {
      {"/c/dir", "f", "/c/dir/f"},    {"/c/dir/", "f", "/c/dir/f"}, {"", "f", "f"},
      {"/c/dir", "/abs/f", "/abs/f"}, {"/c/dir", "dev:/f", "dev:/f"}, {"rel", "f", "rel/f"},
      {"/c/dir", "", "/c/dir/"},      {"/", "f", "/f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
    // Old content of the result must be replaced, not appended to. The call returns the result
    // object itself.
    WString wide(u"stale");
    EXPECT_EQ(&JoinPath(wide, Wide(c.dir), Wide(c.name)), &wide);
    EXPECT_EQ(Narrow(wide), c.joined);
    NString narrow;
    JoinPath(narrow, NString(c.dir), NString(c.name));
    EXPECT_STREQ(narrow.c_str(), c.joined);
  }
  // The result may be one of the inputs.
  WString path(u"/c/dir");
  // Clearing the result before reading the inputs would empty the directory here and give just
  // "f".
  JoinPath(path, path, WString(u"f"));
  EXPECT_EQ(Narrow(path), "/c/dir/f");
}

TEST(PathText, AppendSeparatorAndFileName) {
  WString dir(u"/c/dir");
  AppendPathSeparator(dir);
  EXPECT_EQ(Narrow(dir), "/c/dir/");
  // A second call adds nothing, because the path already ends in a separator.
  AppendPathSeparator(dir);
  EXPECT_EQ(Narrow(dir), "/c/dir/");
  WString empty;
  // An empty path is refused; a separator added to it would turn it into the root directory.
  EXPECT_THROW_AT(InvalidArgument, AppendPathSeparator(empty), kFile, 590);

  struct Case {
    const char* path;
    const char* name;
  } const cases[] = {{"/c/dir/f.txt", "f.txt"}, {"f.txt", "f.txt"}, {"/c/dir/", ""}, {"", ""}};
  // The name is what follows the last '/', the whole path when there is none, and empty when the
  // path ends in one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    WString name;
    FileNamePart(name, Wide(c.path));
    EXPECT_EQ(Narrow(name), c.name);
  }
}

class PathFiles : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
  // directory.
  void SetUp() override { ASSERT_TRUE(tmp.ok()); }
  WString at(const std::string& name) const { return Wide(tmp.at(name)); }
  TempDirectory tmp;
};

TEST_F(PathFiles, IsDirectoryAndIsFile) {
  WriteText(tmp.at("f"), "x");
  ASSERT_EQ(::mkdir(tmp.at("d").c_str(), 0777), 0);
  EXPECT_TRUE(IsDirectory(at("d").c_str()));
  EXPECT_TRUE(IsDirectory(at("d/").c_str()));
  EXPECT_FALSE(IsDirectory(at("f").c_str()));
  EXPECT_FALSE(IsDirectory(at("missing").c_str()));
  // A relative path is never a directory, even one that exists.
  EXPECT_FALSE(IsDirectory(u"."));
  EXPECT_FALSE(IsDirectory(nullptr));

  EXPECT_TRUE(IsFile(at("f")));
  EXPECT_FALSE(IsFile(at("d")));
  EXPECT_FALSE(IsFile(at("missing")));
  // Unlike IsDirectory, which answers false, IsFile throws for a relative path.
  EXPECT_THROW_AT(InvalidArgument, IsFile(WString(u"f")), kFile, 1079);
}

TEST_F(PathFiles, DeleteFile) {
  WriteText(tmp.at("f"), "x");
  DeleteFile(at("f"));
  EXPECT_FALSE(Exists(tmp.at("f")));
  WriteText(tmp.at("g"), "x");
  DeleteFile(at("g").c_str());
  EXPECT_FALSE(Exists(tmp.at("g")));

  EXPECT_THROW_AT(PosixError, DeleteFile(at("f")), kFile, 1149);
  // PosixErrno catches the exception itself, so position and error number need separate calls. The
  // file is gone by now, so each attempt fails alike.
  EXPECT_EQ(PosixErrno([&] { DeleteFile(at("f")); }), static_cast<u32>(ENOENT));
  EXPECT_THROW_AT(InvalidArgument, DeleteFile(WString(u"rel")), kFile, 1136);
  // Null is refused at the same place as a relative path.
  EXPECT_THROW_AT(InvalidArgument, DeleteFile(static_cast<const WChar*>(nullptr)), kFile, 1136);
}

TEST_F(PathFiles, CopyFile) {
  WriteText(tmp.at("a"), "alpha");
  CopyFile(at("a"), at("b"), false);
  EXPECT_EQ(ReadText(tmp.at("b")), "alpha");

  WriteText(tmp.at("a"), "again");
  // Without the overwrite flag an existing target stops the copy, and the next check shows its old
  // content intact.
  EXPECT_THROW_AT(FileAlreadyExists, CopyFile(at("a"), at("b"), false), kFile, 1180);
  EXPECT_EQ(ReadText(tmp.at("b")), "alpha");
  CopyFile(at("a"), at("b"), true);
  EXPECT_EQ(ReadText(tmp.at("b")), "again");

  // Either path being relative is enough for a refusal.
  EXPECT_THROW_AT(InvalidArgument, CopyFile(WString(u"a"), at("b"), true), kFile, 1177);
  EXPECT_THROW_AT(InvalidArgument, CopyFile(at("a"), WString(u"b"), true), kFile, 1177);
  EXPECT_THROW_AT(PosixError, CopyFile(at("missing"), at("c"), true), kFile, 1196);
  EXPECT_EQ(PosixErrno([&] { CopyFile(at("missing"), at("c"), true); }), static_cast<u32>(ENOENT));
}

TEST_F(PathFiles, CopyFileDecidesSameFileByInode) {
  // Names that differ only in case are two files here: the copy happens.
  WriteText(tmp.at("Data"), "upper");
  WriteText(tmp.at("data"), "lower");
  // A comparison of names without regard to case would take these for one file, skip the copy and
  // leave "lower".
  CopyFile(at("Data"), at("data"), true);
  EXPECT_EQ(ReadText(tmp.at("data")), "upper");

  // Another name of the same file: nothing to copy, nothing truncated.
  ASSERT_EQ(::link(tmp.at("Data").c_str(), tmp.at("alias").c_str()), 0);
  // Source and target share an inode here. Opening the target for writing with truncation would
  // empty the source before it was read.
  CopyFile(at("Data"), at("alias"), true);
  CopyFile(at("Data"), at("./Data"), true);
  EXPECT_EQ(ReadText(tmp.at("Data")), "upper");
}

TEST_F(PathFiles, MoveFile) {
  WriteText(tmp.at("a"), "alpha");
  MoveFile(at("a"), at("b"));
  EXPECT_FALSE(Exists(tmp.at("a")));
  EXPECT_EQ(ReadText(tmp.at("b")), "alpha");

  // Onto an existing file: replaced.
  WriteText(tmp.at("c"), "gamma");
  MoveFile(at("c"), at("b"));
  EXPECT_FALSE(Exists(tmp.at("c")));
  EXPECT_EQ(ReadText(tmp.at("b")), "gamma");

  // Onto itself, under any of its names: nothing happens.
  MoveFile(at("b"), at("b"));
  // Comparing text would not match "b" with "./b", and a move done as copy and delete would then
  // lose the file.
  MoveFile(at("b"), at("./b"));
  EXPECT_EQ(ReadText(tmp.at("b")), "gamma");

  // The position is the one CopyFile reports for relative paths.
  EXPECT_THROW_AT(InvalidArgument, MoveFile(WString(u"b"), at("x")), kFile, 1177);
}

TEST_F(PathFiles, FailedMoveKeepsTheTarget) {
  WriteText(tmp.at("target"), "keep");
  ASSERT_EQ(::mkdir(tmp.at("dir").c_str(), 0777), 0);
  // A directory cannot be copied, nor can a missing file.
  EXPECT_THROW_AT(PosixError, MoveFile(at("dir"), at("target")), kFile, 1196);
  EXPECT_THROW_AT(PosixError, MoveFile(at("missing"), at("target")), kFile, 1196);
  EXPECT_EQ(ReadText(tmp.at("target")), "keep");
  EXPECT_TRUE(IsDirectory(at("dir").c_str()));
  // No temporary copy is left behind.
  for (const char* name : {"target", "dir"}) EXPECT_TRUE(Exists(tmp.at(name)));
  int entries = 0;
  if (DIR* d = ::opendir(tmp.path().c_str())) {
    while (const dirent* e = ::readdir(d)) {
      // Names starting with a dot are left out, which drops "." and "..".
      if (e->d_name[0] != '.') ++entries;
    }
    ::closedir(d);
  }
  // Just "target" and "dir" are counted, so the failed moves added no third entry.
  EXPECT_EQ(entries, 2);
}

// Sets the umask for one scope. The mask belongs to the whole process, so the destructor restores
// it even when a failed ASSERT leaves the test early.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST_F(PathFiles, CreateDirectory) {
  UmaskGuard mask(022);
  CreateDirectory(at("d").c_str());
  struct stat st;
  ASSERT_EQ(::stat(tmp.at("d").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // 0777 with the mask 022 taken away gives 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  EXPECT_THROW_AT(ObjectAlreadyExists, CreateDirectory(at("d").c_str()), kFile, 605);
  // A missing parent is reported as AccessDenied, not as a PosixError with ENOENT.
  EXPECT_THROW_AT(AccessDenied, CreateDirectory(at("missing/d").c_str()), kFile, 607);
  try {
    CreateDirectory(at("missing/d").c_str());
  } catch (const AccessDenied& e) {
    EXPECT_EQ(std::string(e.what()), "Access denied: " + tmp.at("missing/d"));
  }
  // Any other failure is reported as what it is.
  WriteText(tmp.at("file"), "x");
  // Here the parent exists but is a regular file, hence ENOTDIR.
  EXPECT_THROW_AT(PosixError, CreateDirectory(at("file/d").c_str()), kFile, 611);
  EXPECT_EQ(PosixErrno([&] { CreateDirectory(at("file/d").c_str()); }), static_cast<u32>(ENOTDIR));
}

TEST_F(PathFiles, CreateDirectories) {
  // What follows the last '/' counts as a file name, so the directories before it are created and
  // f.txt is not.
  CreateDirectories(at("a/b/c/f.txt").c_str());
  EXPECT_TRUE(IsDirectory(at("a/b/c").c_str()));
  EXPECT_FALSE(Exists(tmp.at("a/b/c/f.txt")));
  // A path ending in '/' names the last directory too; existing ones are fine.
  CreateDirectories(at("a/b/x/y/").c_str());
  EXPECT_TRUE(IsDirectory(at("a/b/x/y").c_str()));
  CreateDirectories(at("a/b/c/f.txt").c_str());
  // The parent is the root itself, so there is nothing to create and no error.
  CreateDirectories(u"/f.txt");

  // Null has a position of its own, apart from relative and empty paths.
  EXPECT_THROW_AT(InvalidArgument, CreateDirectories(nullptr), kFile, 728);
  EXPECT_THROW_AT(InvalidArgument, CreateDirectories(u"rel/f.txt"), kFile, 725);
  EXPECT_THROW_AT(InvalidArgument, CreateDirectories(u""), kFile, 725);
  // A file in the way is an existing object that is not a directory.
  WriteText(tmp.at("file"), "x");
  // The position is the one CreateDirectory reports for an existing object. That error is
  // tolerated for an existing directory, but not for a file.
  EXPECT_THROW_AT(ObjectAlreadyExists, CreateDirectories(at("file/sub/f").c_str()), kFile, 605);
}

TEST_F(PathFiles, RemoveDirectory) {
  ASSERT_EQ(::mkdir(tmp.at("d").c_str(), 0777), 0);
  RemoveDirectory(at("d").c_str());
  EXPECT_FALSE(Exists(tmp.at("d")));
  // Removing a directory that is no longer there gives AccessDenied with the path in its text.
  EXPECT_THROW_AT(AccessDenied, RemoveDirectory(at("d").c_str()), kFile, 632);
  try {
    RemoveDirectory(at("d").c_str());
  } catch (const AccessDenied& e) {
    EXPECT_EQ(std::string(e.what()), "Access denied: " + tmp.at("d"));
  }
}

TEST_F(PathFiles, WidePathsThatDoNotConvertNameNoFile) {
  // Without the controller's conversion a unit above 255 becomes '?': the
  // path would name the file "a?".
  WriteText(tmp.at("a?"), "victim");
  WString lossy = at("a");
  lossy.append(1, static_cast<WChar>(0x4E00));
  // The two queries answer false for such a path, while the operations below throw.
  // RemoveDirectory keeps its AccessDenied; the others report EILSEQ.
  EXPECT_FALSE(IsFile(lossy));
  EXPECT_FALSE(IsDirectory(lossy.c_str()));
  EXPECT_EQ(PosixErrno([&] { DeleteFile(lossy); }), static_cast<u32>(EILSEQ));
  EXPECT_EQ(PosixErrno([&] { CopyFile(at("a?"), lossy, true); }), static_cast<u32>(EILSEQ));
  EXPECT_EQ(PosixErrno([&] { CopyFile(lossy, at("b"), true); }), static_cast<u32>(EILSEQ));
  EXPECT_EQ(PosixErrno([&] { MoveFile(lossy, at("a?")); }), static_cast<u32>(EILSEQ));
  EXPECT_EQ(PosixErrno([&] { CreateDirectory(lossy.c_str()); }), static_cast<u32>(EILSEQ));
  EXPECT_THROW_AT(AccessDenied, RemoveDirectory(lossy.c_str()), kFile, 632);
  // Had a call gone through with the converted name, this file would have been deleted, moved or
  // overwritten.
  EXPECT_EQ(ReadText(tmp.at("a?")), "victim");

  // An embedded NUL would cut the path short.
  WString cut = at("a?");
  // The string is now "a?", a NUL and "tail". Read as a C string it would end after "a?" and name
  // the existing file.
  cut.append(1, 0);
  cut.append(u"tail");
  EXPECT_FALSE(IsFile(cut));
  EXPECT_EQ(PosixErrno([&] { DeleteFile(cut); }), static_cast<u32>(EILSEQ));
  EXPECT_TRUE(Exists(tmp.at("a?")));

  // Units up to 255 convert one to one and name their file.
  WString latin = at("caf");
  latin.append(1, static_cast<WChar>(0xE9));
  CreateDirectory(latin.c_str());
  // Unit 0xE9 becomes the single byte 0xE9, not a UTF-8 pair.
  EXPECT_TRUE(Exists(tmp.at("caf\xE9")));
}

TEST_F(PathFiles, ControllerPathsLiveUnderTheRoot) {
  // While this object lives, controller paths such as /c/... resolve below the temporary
  // directory. The checks through tmp.at() look at the same files by their host paths.
  testing_support::ControllerRootScope root(tmp.path());
  CreateDirectories(u"/c/qo-rt/config/x.ini");
  EXPECT_TRUE(Exists(tmp.at("c/qo-rt/config")));
  EXPECT_TRUE(IsDirectory(u"/c/qo-rt/config"));
  WriteText(tmp.at("qo-rt.ini"), "[x]");
  EXPECT_TRUE(IsFile(WString(u"/qo-rt.ini")));
  CopyFile(WString(u"/qo-rt.ini"), WString(u"/c/qo-rt/config/copy.ini"), false);
  EXPECT_EQ(ReadText(tmp.at("c/qo-rt/config/copy.ini")), "[x]");
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Path tests, joining, and file and directory operations on top of the POSIX calls and the
 * kernel's copy. Public functions check the path's form where they require an absolute one,
 * convert it through SystemPath, and leave the call itself to small helpers that turn failures
 * into exceptions. A SystemPath whose get() is null is treated as a failed call. PosixError picks
 * up errno when it is constructed, so no other call that may change errno belongs between a
 * failure and its throw.
 */
#include "qo/vok/osdep/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/vxworks.h"
#include "qo/vok/Exception.h"
#include "qo/vok/osdep/PosixError.h"
#include "qo/vok/osdep/SystemPath.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char* const kFile = "qo/vok/osdep/path";
const u32 kLineSeparatorOnEmpty = 590;
const u32 kLineDirectoryExists = 605;
const u32 kLineNoParentDirectory = 607;
const u32 kLineMakeDirectoryFailed = 611;
const u32 kLineRemoveDirectoryFailed = 632;
const u32 kLineDirectoriesNotAbsolute = 725;
const u32 kLineDirectoriesOfNull = 728;
const u32 kLineDirectoriesOfNone = 752;  // a path without a directory part
const u32 kLineIsFileNotAbsolute = 1079;
const u32 kLineDeleteNotAbsolute = 1136;
const u32 kLineDeleteFailed = 1149;
const u32 kLineCopyNotAbsolute = 1177;
const u32 kLineCopyTargetExists = 1180;
const u32 kLineCopyFailed = 1196;  // the copy, its temporary or the rename over the target
const mode_t kCreatedDirectoryMode = 0777;

template <class CharT>
bool IsAbsolute(const CharT* path) {
  if (path == nullptr) return false;
  // Once a ':' is found, the character after it alone decides: "dev:/a" is absolute, "dev:a" is
  // not. Reading p[1] stays in bounds, as it is at worst the terminator.
  for (const CharT* p = path; *p != 0; ++p)
    if (*p == ':') return p[1] == '/';
  return path[0] == '/';
}

bool Stat(const SystemPath& path, struct stat& st) {
  const char* p = path.get();
  // On false, st may be unfilled, so callers must test the result before they look at it.
  return p != nullptr && ::stat(p, &st) == 0;
}

// Two names of one file, as the file system sees it.
bool SameFile(const SystemPath& a, const SystemPath& b) {
  struct stat sa, sb;
  // A path that cannot be examined counts as different, so a target that does not exist yet lets
  // the copy go ahead.
  return Stat(a, sa) && Stat(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsRegularFile(const SystemPath& path) {
  struct stat st;
  return Stat(path, st) && S_ISREG(st.st_mode);
}

void Delete(const SystemPath& path) {
  const char* p = path.get();
  if (p == nullptr || ::unlink(p) != 0) exception::Throw<PosixError>(kFile, kLineDeleteFailed);
}

void CheckCopyPaths(const WString& from, const WString& to) {
  if (!IsAbsolute(from.c_str()) || !IsAbsolute(to.c_str()))
    exception::Throw<exception::InvalidArgument>(kFile, kLineCopyNotAbsolute);
}

void KernelCopy(const SystemPath& from, const char* to) {
  const char* f = from.get();
  if (f == nullptr || to == nullptr || ::copy(f, to) != OK)
    exception::Throw<PosixError>(kFile, kLineCopyFailed);
}

// Removes a file on every way out unless released.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(const std::string& path) : path_(path) {}
  ~RemoveOnExit() {
    // An empty path is the released state.
    if (path_.empty()) return;
    const int saved = errno;  // the failure being reported
    ::unlink(path_.c_str());
    errno = saved;
  }
  // A copy would unlink the same file a second time, perhaps after the name had been put to other
  // use.
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  void release() { path_.clear(); }

 private:
  std::string path_;
};

// A new empty file beside target, for a copy to be put in place.
std::string ReserveTemporary(const std::string& target) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = target + ".qomove" + std::to_string(::getpid()) + "." +
                             std::to_string(++counter);
    // O_EXCL makes the test for an existing file and its creation one step, so a file of someone
    // else is never taken over. For target "/a/b" and process 7 the first name is
    // "/a/b.qomove7.1". It lies in the target's directory, which lets rename put it in place
    // without crossing file systems.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    // Only a taken name is worth another attempt; other errors would come back for the next name
    // too.
    if (errno != EEXIST) break;
  }
  exception::Throw<PosixError>(kFile, kLineCopyFailed);
}

bool IsSystemDirectory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir of a system path (null: refused with errno set); name is the path
// as the messages give it.
void MakeDirectory(const char* path, const NString& name) {
  if (path != nullptr && ::mkdir(path, kCreatedDirectoryMode) == 0) return;
  // A null path also gets here, with errno left by the conversion.
  if (errno == EEXIST)
    exception::Throw<exception::ObjectAlreadyExists>(kFile, kLineDirectoryExists);
  if (errno == ENOENT)
    exception::Throw<exception::AccessDenied>(kFile, kLineNoParentDirectory, name);
  exception::Throw<PosixError>(kFile, kLineMakeDirectoryFailed);
}

}  // namespace

bool IsAbsolutePath(const WChar* path) { return IsAbsolute(path); }
bool IsAbsolutePath(const char* path) { return IsAbsolute(path); }

bool IsDirectory(const WChar* path) {
  if (!IsAbsolute(path)) return false;
  struct stat st;
  return Stat(SystemPath(path), st) && S_ISDIR(st.st_mode);
}

bool IsFile(const WString& path) {
  if (!IsAbsolute(path.c_str()))
    exception::Throw<exception::InvalidArgument>(kFile, kLineIsFileNotAbsolute);
  return IsRegularFile(SystemPath(path));
}

void DeleteFile(const WChar* path) {
  if (!IsAbsolute(path))
    exception::Throw<exception::InvalidArgument>(kFile, kLineDeleteNotAbsolute);
  Delete(SystemPath(path));
}

void DeleteFile(const WString& path) {
  if (!IsAbsolute(path.c_str()))
    exception::Throw<exception::InvalidArgument>(kFile, kLineDeleteNotAbsolute);
  Delete(SystemPath(path));
}

void AppendPathSeparator(WString& path) {
  // Without this check, length() - 1 would wrap around for an empty path.
  if (path.empty()) exception::Throw<exception::InvalidArgument>(kFile, kLineSeparatorOnEmpty);
  if (path[path.length() - 1] != u'/') path.append(1, u'/');
}

template <class S>
S& Join(S& result, const S& dir, const S& name) {
  // An absolute name replaces dir altogether: "/a" and "/b" give "/b", while "/a/" and "b" give
  // "/a/b".
  if (IsAbsolute(name.c_str()) || dir.empty()) {
    result = name;
    return result;
  }
  // Built aside, so that result may be dir or name.
  S joined;
  joined.reserve((SafeInteger(dir.length()) + name.length() + 1).value());
  joined.append(dir);
  if (dir[dir.length() - 1] != '/') joined.append(1, '/');
  joined.append(name);
  result.swap(joined);
  return result;
}

WString& JoinPath(WString& result, const WString& dir, const WString& name) {
  return Join(result, dir, name);
}

NString& JoinPath(NString& result, const NString& dir, const NString& name) {
  return Join(result, dir, name);
}

WString& FileNamePart(WString& result, const WString& path) {
  const u32 slash = path.rfind(u'/');
  // A path ending in '/' gives an empty name.
  result = slash == WString::npos ? path : path.substr(slash + 1);
  return result;
}

void CopyFile(const WString& from, const WString& to, bool overwrite) {
  CheckCopyPaths(from, to);
  const SystemPath target(to);
  // This comes before the test for one and the same file, so copying a file onto itself without
  // overwrite throws instead of doing nothing. A directory as target is not caught here, since
  // only regular files count.
  if (!overwrite && IsRegularFile(target))
    exception::Throw<exception::FileAlreadyExists>(kFile, kLineCopyTargetExists);
  const SystemPath source(from);
  // Copying a file onto itself would write over the data being read.
  if (SameFile(source, target)) return;
  KernelCopy(source, target.get());
}

// Without an existing target this is a copy followed by a delete. Otherwise the copy goes to a
// temporary file that is renamed over the target. Either way the source is deleted last, so a
// failed copy never costs the data; if only that delete fails, both files remain and the error is
// thrown.
void MoveFile(const WString& from, const WString& to) {
  CheckCopyPaths(from, to);
  const SystemPath source(from);
  const SystemPath target(to);
  if (SameFile(source, target)) return;
  if (!IsRegularFile(target)) {
    // With overwrite false, a target that has appeared since the test above is reported if the
    // copy's own test sees it.
    CopyFile(from, to, false);
    Delete(source);
    return;
  }
  // The old target goes only when its replacement is complete.
  if (source.get() == nullptr) exception::Throw<PosixError>(kFile, kLineCopyFailed);
  const std::string temporary = ReserveTemporary(target.get());
  RemoveOnExit cleanup(temporary);
  KernelCopy(source, temporary.c_str());
  if (::rename(temporary.c_str(), target.get()) != 0)
    exception::Throw<PosixError>(kFile, kLineCopyFailed);
  // After the rename the temporary name no longer belongs to this move, so the guard must not
  // unlink it.
  cleanup.release();
  Delete(source);
}

void CreateDirectory(const WChar* path) {
  const SystemPath systemPath(path);
  MakeDirectory(systemPath.get(), systemPath.narrow());
}

// Cuts off the file name, then makes the missing directories from the top down, since mkdir needs
// the parent to exist. If the path is not mapped elsewhere, "/a/b/c.txt" becomes "/a/b/", and the
// loop tries "/a" and then "/a/b".
void CreateDirectories(const WChar* path) {
  if (path == nullptr) exception::Throw<exception::InvalidArgument>(kFile, kLineDirectoriesOfNull);
  if (!IsAbsolute(path))
    exception::Throw<exception::InvalidArgument>(kFile, kLineDirectoriesNotAbsolute);
  WString directory(path);
  const u32 last = directory.rfind(u'/');
  // Keeps the last '/', so "/c.txt" leaves "/" and not an empty path.
  directory.setLength(last == WString::npos ? 0 : last + 1);
  if (directory.empty())
    exception::Throw<exception::InvalidArgument>(kFile, kLineDirectoriesOfNone);
  // The candidates are cut from the path the system sees, so that the
  // directories above a mapped controller path are those of its root.
  const SystemPath systemPath(directory);
  const char* p = systemPath.get();
  if (p == nullptr) exception::Throw<PosixError>(kFile, kLineMakeDirectoryFailed);
  const std::string whole(p);
  // What stands before the first '/' (nothing, or a device name) is the
  // file system's root, not a directory to make.
  const std::size_t root = whole.find('/');
  for (std::size_t i = root + 1; i < whole.size(); ++i) {
    if (whole[i] != '/') continue;
    const std::string prefix = whole.substr(0, i);
    // Existing directories are skipped because MakeDirectory throws for them. A doubled '/' is
    // harmless, as "/a/" is found to exist once "/a" does. A regular file in the way ends in
    // ObjectAlreadyExists.
    if (!IsSystemDirectory(prefix.c_str())) MakeDirectory(prefix.c_str(), NString(prefix.c_str()));
  }
  // Covers a last component with no '/' after it in the system's form, which the loop does not
  // reach.
  if (!IsSystemDirectory(p)) MakeDirectory(p, NString(p));
}

void RemoveDirectory(const WChar* path) {
  const SystemPath systemPath(path);
  const char* p = systemPath.get();
  // rmdir refuses a directory that still has entries, so callers have to empty it first.
  if (p == nullptr || ::rmdir(p) != 0)
    exception::Throw<exception::AccessDenied>(kFile, kLineRemoveDirectoryFailed,
                                              systemPath.narrow());
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Lists the entries of one directory whose names match a wildcard mask. The pattern is split at
 * its last separator into directory text and mask; each name read from the directory then passes
 * the mask, the directory test if asked for, and the dot-name filter before its path is added. The
 * overload taking options only forwards with fixed flags. A call empties the result it is given
 * before anything else, so even one that throws leaves no old entries.
 */
#include "qo/vok/osdep/FindFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>

#include "qo/vok/Exception.h"
#include "qo/vok/osdep/Path.h"
#include "qo/vok/osdep/PosixError.h"
#include "qo/vok/osdep/SystemPath.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char* const kFile = "qo/vok/osdep/FindFiles";
const u32 kLineNoDirectory = 288;

// toupper is defined only for EOF and values that fit an unsigned char, so a negative char is
// converted first.
inline int Upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }

// Closes the directory on every way out.
class DirectoryHandle {
 public:
  explicit DirectoryHandle(DIR* dir) : dir_(dir) {}
  ~DirectoryHandle() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// IsDirectory answers false for every relative path; the entries of a
// relative pattern are tested as they are named.
bool IsDirectoryEntry(const NString& path) {
  const SystemPath system(path);
  const char* p = system.get();
  struct stat st;
  return p != nullptr && ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

}  // namespace

bool MatchWildcard(const char* mask, const char* name) {
  const char* m = mask != nullptr ? mask : "";
  const char* n = name != nullptr ? name : "";
  // The last '*' seen and the name position its run was last tried from:
  // a mismatch after it lets that '*' take one more character.
  const char* star = nullptr;
  const char* retry = nullptr;
  // Backtracks only to the latest '*'. Mask "*ab" on "aab": 'a' matches at 0, 'b' fails at 1, so
  // the mask goes back to just after the '*' and the name to position 1, where "ab" matches to the
  // end.
  while (*n != 0) {
    if (*m == '*') {
      star = ++m;
      retry = n;
      continue;
    }
    if (*m != 0 && (*m == '?' || Upper(*m) == Upper(*n))) {
      ++m;
      ++n;
      continue;
    }
    if (star == nullptr) return false;
    m = star;
    n = ++retry;
  }
  while (*m == '*') ++m;
  return *m == 0;
}

Vector<WString>& FindFiles(Vector<WString>& result, const WString& pattern, u32 flags,
                           bool ignoreMissingDirectory) {
  result.clear();
  const u32 slash = pattern.rfind(u'/');
  const u32 backslash = pattern.rfind(u'\\');
  u32 separator = WString::npos;
  if (slash != WString::npos) separator = slash;
  // The later separator of either kind wins: "a/b\c*" splits at 3 into directory "a/b" and mask
  // "c*".
  if (backslash != WString::npos && (separator == WString::npos || backslash > separator))
    separator = backslash;
  if (separator != WString::npos && separator + 1 == pattern.length()) return result;

  const WChar* const begin = pattern.begin();
  const WChar* const maskBegin = separator == WString::npos ? begin : begin + separator + 1;
  const SystemPath directory = separator == WString::npos
                                   ? SystemPath(NString("."))
                                   : SystemPath(begin, begin + separator);
  const SystemPath mask(maskBegin, pattern.end());

  // "/x*" lists the root: its directory text is empty.
  const char* open = directory.get();
  if (open != nullptr && *open == 0 && separator == 0) open = "/";
  if (!mask.valid()) open = mask.get();
  DirectoryHandle dir(open == nullptr ? nullptr : ::opendir(open));
  if (dir.get() == nullptr) {
    if (ignoreMissingDirectory) return result;
    exception::Throw<PosixError>(kFile, kLineNoDirectory);
  }

  const NString& dirText = directory.narrow();
  for (;;) {
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (!MatchWildcard(mask.narrow().c_str(), name)) continue;
    // Built from the directory text, not from the path that was opened: for "/x*" that text is
    // empty, so the entry "xa" becomes "/xa" and not "//xa".
    NString full(dirText);
    full.append("/");
    full.append(name);
    WString wide(full);
    if ((flags & kFindFilesDirectoriesOnly) != 0) {
      if (!IsDirectoryEntry(full)) continue;
      AppendPathSeparator(wide);
    }
    // Without kFindFilesWithDotNames a leading '.' drops the name, "." and ".." included; with it
    // only those two are dropped.
    if ((flags & kFindFilesWithDotNames) == 0 ? name[0] == '.' : IsDotOrDotDot(name)) continue;
    result.push_back(wide);
  }
  // Added whatever the mask says, and without the trailing separator that directories get above.
  // The early returns skip this step, so a missing directory gets no dot entries.
  if ((flags & kFindFilesAddDotEntries) != 0) {
    NString dot(dirText);
    dot.append("/.");
    result.push_back(WString(dot));
    dot.append(".");
    result.push_back(WString(dot));
  }
  return result;
}

Vector<WString>& FindFiles(Vector<WString>& result, const FindFilesOptions& /*options*/,
                           const WString& pattern) {
  return FindFiles(result, pattern, kFindFilesWithDotNames, true);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

// A fresh directory for one test, removed with everything in it afterwards,
// and the text files the tests put in it.
#pragma once

#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

class TempDirectory {
 public:
  TempDirectory() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so pattern then
    // holds the real name.
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qo-files-XXXXXX";
    if (::mkdtemp(&pattern[0]) != nullptr) {
      path_ = pattern;
    } else {
      ADD_FAILURE() << "mkdtemp failed";
    }
  }
  ~TempDirectory() {
    // FTW_DEPTH visits contents before their directory, which remove() needs empty; FTW_PHYS
    // removes symbolic links themselves instead of following them.
    if (!path_.empty() && ::nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS) != 0) {
      ADD_FAILURE() << "cannot remove " << path_;
    }
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  // Check this before at(): without a directory, at("a") gives "/a", in the root.
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }

 private:
  // A nonzero result stops the walk and becomes nftw's own.
  static int Remove(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }
  std::string path_;
};

// Replaces existing content; binary mode keeps line ends as given.
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}
// A file that cannot be opened reads as empty text.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
// lstat makes a dangling symbolic link count as existing.
inline bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace testing_support

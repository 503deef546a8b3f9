// The controller's absolute paths live under a root of our choosing, so tests
// and users run without writing to "/".
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/RuntimeFiles.h"
#include "platform/hooks.h"

namespace {
// Puts a root in front of controller paths and returns other paths unchanged. The root set by
// setControllerRoot wins; while it is empty, QO_ROOT is read at each call. The lock and the root
// string are never destroyed, so static destructors may still map paths.
std::mutex& rootLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::string& rootOverride() {
  static std::string* root = new std::string;
  return *root;
}

bool isControllerPath(const std::string& path) {
  static const char* const kPrefixes[] = {"/qo-rt.ini", "/c/qo-rt/", "/c/qo-rt"};
  for (const char* prefix : kPrefixes) {
    std::string p(prefix);
    // A prefix must end at a path boundary: "/c/qo-rt" matches itself and "/c/qo-rt/x", but not
    // "/c/qo-rt2".
    if (path.compare(0, p.size(), p) == 0 &&
        (path.size() == p.size() || p.back() == '/' || path[p.size()] == '/'))
      return true;
  }
  return false;
}
}  // namespace

namespace platform {

std::string mapControllerPath(const std::string& path) {
  if (!isControllerPath(path)) return path;
  std::string root;
  {
    std::lock_guard<std::mutex> guard(rootLock());
    root = rootOverride();
  }
  if (root.empty()) {
    const char* env = std::getenv("QO_ROOT");
    if (env != nullptr) root = env;
  }
  while (!root.empty() && root.back() == '/') root.pop_back();
  // The path brings its own leading slash: root "/tmp/r/" gives "/tmp/r/c/qo-rt/x".
  return root + path;
}

std::string runtimePath(const std::string& path) { return mapControllerPath(path); }

void setControllerRoot(const std::string& root) {
  std::lock_guard<std::mutex> guard(rootLock());
  rootOverride() = root;
}

}  // namespace platform

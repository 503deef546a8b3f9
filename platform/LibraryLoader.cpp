// The module loader over the host's dynamic loader.
#include "platform/LibraryLoader.h"

#include <dlfcn.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/hooks.h"

namespace {

// Modules that live in this program. A record stays once made, so a handle
// given out never dangles; a removed module just has no exports and no
// further loads.
struct InProcessModule {
  std::map<std::string, void*> exports;
  int loads = 0;
  bool present = false;
};

struct InProcessModules {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<InProcessModule>> byPath;

  InProcessModule* find(MODULE_HANDLE handle) {
    for (auto& entry : byPath) {
      if (reinterpret_cast<MODULE_HANDLE>(entry.second.get()) == handle) return entry.second.get();
    }
    return nullptr;
  }
};

InProcessModules& Modules() {
  static InProcessModules modules;
  return modules;
}

// 0 when path names no in-process module.
MODULE_HANDLE LoadInProcess(const char* path) {
  InProcessModules& modules = Modules();
  std::lock_guard<std::mutex> guard(modules.lock);
  auto it = modules.byPath.find(path);
  if (it == modules.byPath.end() || !it->second->present) return 0;
  ++it->second->loads;
  return reinterpret_cast<MODULE_HANDLE>(it->second.get());
}

MODULE_HANDLE VxLoadLibraryFromPath(const char* path, int) {
  if (path == nullptr || path[0] == 0) return 0;
  try {
    const MODULE_HANDLE inProcess = LoadInProcess(path);
    if (inProcess != 0) return inProcess;
    std::string file(path);
    // dlopen searches the library path for a bare name; the controller's
    // loader takes it relative to the current directory.
    if (file.find('/') == std::string::npos) file = "./" + file;
    return reinterpret_cast<MODULE_HANDLE>(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
  } catch (...) {
    errno = ENOMEM;
    return 0;
  }
}

STATUS VxFreeLibrary(MODULE_HANDLE module, int) {
  if (module == 0) return ERROR;
  {
    InProcessModules& modules = Modules();
    std::lock_guard<std::mutex> guard(modules.lock);
    InProcessModule* record = modules.find(module);
    if (record != nullptr) {
      if (record->loads == 0) return ERROR;
      --record->loads;
      return OK;
    }
  }
  return dlclose(reinterpret_cast<void*>(module)) == 0 ? OK : ERROR;
}

// Entered while the program loads, as the controller has them from boot.
struct RegisterAtLoad {
  RegisterAtLoad() {
    platform::registerSymbol("VxLoadLibraryFromPath",
                             reinterpret_cast<void*>(&VxLoadLibraryFromPath));
    platform::registerSymbol("VxFreeLibrary", reinterpret_cast<void*>(&VxFreeLibrary));
  }
} const g_registerAtLoad;

}  // namespace

namespace platform {

void addInProcessModule(const std::string& path, const std::map<std::string, void*>& exports) {
  InProcessModules& modules = Modules();
  std::lock_guard<std::mutex> guard(modules.lock);
  std::unique_ptr<InProcessModule>& record = modules.byPath[path];
  if (!record) record.reset(new InProcessModule);
  record->exports = exports;
  record->present = true;
}

void removeInProcessModule(const std::string& path) {
  InProcessModules& modules = Modules();
  std::lock_guard<std::mutex> guard(modules.lock);
  auto it = modules.byPath.find(path);
  if (it == modules.byPath.end()) return;
  it->second->exports.clear();
  it->second->present = false;
}

int inProcessModuleLoads(const std::string& path) {
  InProcessModules& modules = Modules();
  std::lock_guard<std::mutex> guard(modules.lock);
  auto it = modules.byPath.find(path);
  return it == modules.byPath.end() ? 0 : it->second->loads;
}

}  // namespace platform

extern "C" void* moduleSymFind(MODULE_HANDLE module, const char* name) {
  if (module == 0 || name == nullptr) return nullptr;
  {
    InProcessModules& modules = Modules();
    std::lock_guard<std::mutex> guard(modules.lock);
    InProcessModule* record = modules.find(module);
    if (record != nullptr) {
      auto it = record->exports.find(name);
      return it == record->exports.end() ? nullptr : it->second;
    }
  }
  return dlsym(reinterpret_cast<void*>(module), name);
}

// The module loader over the host's dynamic loader.
#include "platform/LibraryLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/kernel/BuiltInModules.h"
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
  // Built-in modules by controller path; mapped at each load.
  std::map<std::string, std::unique_ptr<InProcessModule>> builtIn;

  InProcessModules() {
    for (platform::BuiltInModule& module : platform::BuiltInModules()) {
      std::unique_ptr<InProcessModule>& record = builtIn[module.controllerPath];
      record.reset(new InProcessModule);
      record->exports.swap(module.exports);
      record->present = true;
    }
  }

  InProcessModule* find(MODULE_HANDLE handle) {
    for (auto* modules : {&byPath, &builtIn}) {
      for (auto& entry : *modules) {
        if (reinterpret_cast<MODULE_HANDLE>(entry.second.get()) == handle) {
          return entry.second.get();
        }
      }
    }
    return nullptr;
  }
};

InProcessModules& Modules() {
  static InProcessModules modules;
  return modules;
}

MODULE_HANDLE Loaded(InProcessModule& module) {
  ++module.loads;
  return reinterpret_cast<MODULE_HANDLE>(&module);
}

// 0 when path names no in-process module, or a file of its own stands there.
MODULE_HANDLE LoadInProcess(const char* path) {
  InProcessModules& modules = Modules();
  std::lock_guard<std::mutex> guard(modules.lock);
  auto it = modules.byPath.find(path);
  if (it != modules.byPath.end() && it->second->present) return Loaded(*it->second);
  for (auto& entry : modules.builtIn) {
    if (!entry.second->present || platform::mapControllerPath(entry.first) != path) continue;
    if (access(path, F_OK) == 0) return 0;
    return Loaded(*entry.second);
  }
  return 0;
}

// path as the system names it: a controller path is loaded from under the
// controller root.
MODULE_HANDLE VxLoadLibraryFromPath(const char* path, int) {
  if (path == nullptr || path[0] == 0) return 0;
  try {
    std::string file = platform::mapControllerPath(path);
    const MODULE_HANDLE inProcess = LoadInProcess(file.c_str());
    if (inProcess != 0) return inProcess;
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

void setBuiltInModuleEnabled(const std::string& controllerPath, bool enabled) {
  InProcessModules& modules = Modules();
  std::lock_guard<std::mutex> guard(modules.lock);
  auto it = modules.builtIn.find(controllerPath);
  if (it != modules.builtIn.end()) it->second->present = enabled;
}

int builtInModuleLoads(const std::string& controllerPath) {
  InProcessModules& modules = Modules();
  std::lock_guard<std::mutex> guard(modules.lock);
  auto it = modules.builtIn.find(controllerPath);
  return it == modules.builtIn.end() ? 0 : it->second->loads;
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

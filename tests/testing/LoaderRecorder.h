// Puts recording stand-ins in front of the controller's module loader for
// one test: every load's path (the file it names on this host, as the real
// loader maps it) and every unload are counted, then handed to the real
// functions. The destructor registers the real ones again, so a
// test may also remove them or register null in between.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/LibraryLoader.h"
#include "platform/hooks.h"
#include "platform/vxworks.h"

namespace testing_support {

class LoaderRecorder {
 public:
  LoaderRecorder() {
    realLoad() = reinterpret_cast<VxLoadLibraryFromPathFn>(find("VxLoadLibraryFromPath"));
    realFree() = reinterpret_cast<VxFreeLibraryFn>(find("VxFreeLibrary"));
    state() = State();
    platform::registerSymbol("VxLoadLibraryFromPath", reinterpret_cast<void*>(&load));
    platform::registerSymbol("VxFreeLibrary", reinterpret_cast<void*>(&unload));
  }
  ~LoaderRecorder() {
    platform::registerSymbol("VxLoadLibraryFromPath", reinterpret_cast<void*>(realLoad()));
    platform::registerSymbol("VxFreeLibrary", reinterpret_cast<void*>(realFree()));
  }
  LoaderRecorder(const LoaderRecorder&) = delete;
  LoaderRecorder& operator=(const LoaderRecorder&) = delete;

  std::vector<std::string> loads() const {
    std::lock_guard<std::mutex> guard(lock());
    return state().loads;
  }
  int frees() const {
    std::lock_guard<std::mutex> guard(lock());
    return state().frees;
  }
  // Drops a load with the real function, for a test that left one behind.
  static void freeReally(MODULE_HANDLE module) {
    if (module != 0) realFree()(module, 0);
  }

 private:
  struct State {
    std::vector<std::string> loads;
    int frees = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static VxLoadLibraryFromPathFn& realLoad() {
    static VxLoadLibraryFromPathFn f = nullptr;
    return f;
  }
  static VxFreeLibraryFn& realFree() {
    static VxFreeLibraryFn f = nullptr;
    return f;
  }
  static void* find(const char* name) {
    char* value = nullptr;
    SYM_TYPE type = 0;
    return symFindByName(sysSymTbl, name, &value, &type) == OK ? value : nullptr;
  }
  static MODULE_HANDLE load(const char* path, int flags) {
    {
      std::lock_guard<std::mutex> guard(lock());
      state().loads.push_back(path != nullptr ? platform::mapControllerPath(path) : "(null)");
    }
    return realLoad()(path, flags);
  }
  static STATUS unload(MODULE_HANDLE module, int flags) {
    {
      std::lock_guard<std::mutex> guard(lock());
      ++state().frees;
    }
    return realFree()(module, flags);
  }
};

}  // namespace testing_support

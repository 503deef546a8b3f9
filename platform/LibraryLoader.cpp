// The module loader over the host's dynamic loader.
#include "platform/LibraryLoader.h"

#include <dlfcn.h>

#include <cerrno>
#include <string>

#include "platform/hooks.h"

namespace {

MODULE_HANDLE VxLoadLibraryFromPath(const char* path, int) {
  if (path == nullptr || path[0] == 0) return 0;
  try {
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

extern "C" void* moduleSymFind(MODULE_HANDLE module, const char* name) {
  if (module == 0 || name == nullptr) return nullptr;
  return dlsym(reinterpret_cast<void*>(module), name);
}

/*
 * Offers a networking core to the module loader in two ways: one built in, listed under its
 * controller path, and one a caller provides, registered in process under that path mapped to the
 * current controller root. Each way has its own count of loads.
 */
#include "platform/orvel/XTCoreControl.h"

#include <map>

#include "platform/kernel/BuiltInModules.h"
#include "platform/hooks.h"
#include "platform/orvel/tcp/TcpXTCore.h"
#include "qo/vok/LoadSharedLibrary.h"

namespace platform {
namespace orvel {

namespace {

const char* const kXTCoreControllerPath = "/c/qo-rt/system/tembrask.out";

}  // namespace

std::string xtCorePath() { return mapControllerPath(kXTCoreControllerPath); }

void useBuiltInXTCore(bool enabled) { setBuiltInModuleEnabled(kXTCoreControllerPath, enabled); }

int builtInXTCoreLoads() { return builtInModuleLoads(kXTCoreControllerPath); }

// The path is mapped at each call, so a removal must run under the same controller root as the
// provision it undoes.
void provideXTCore(XTCoreGetInterface getInterface) {
  if (getInterface == nullptr) {
    removeInProcessModule(xtCorePath());
    return;
  }
  std::map<std::string, void*> exports;
  exports[qo::vok::kSharedLibraryInterfaceFactoryName] = reinterpret_cast<void*>(getInterface);
  addInProcessModule(xtCorePath(), exports);
}

int xtCoreLoads() { return inProcessModuleLoads(xtCorePath()); }

}  // namespace orvel

// In the system directory from boot, as the controller has its core.
std::vector<BuiltInModule> BuiltInModules() {
  BuiltInModule core;
  // The same unmapped path that useBuiltInXTCore() and builtInXTCoreLoads() pass as the key.
  core.controllerPath = orvel::kXTCoreControllerPath;
  core.exports[qo::vok::kSharedLibraryInterfaceFactoryName] =
      reinterpret_cast<void*>(&orvel::tcp::GetInterface);
  return {core};
}

}  // namespace platform

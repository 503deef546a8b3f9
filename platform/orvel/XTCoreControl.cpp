#include "platform/orvel/XTCoreControl.h"

#include <map>

#include "platform/hooks.h"
#include "qo/vok/LoadSharedLibrary.h"

namespace platform {
namespace orvel {

std::string xtCorePath() { return mapControllerPath("/c/qo-rt/system/tembrask.out"); }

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
}  // namespace platform

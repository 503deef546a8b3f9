// Host-only control of the next-generation networking core. The controller
// may or may not have the core module; here there is none until a test
// provides one, which then loads like the module from the system directory.
#pragma once

#include <string>

#include "qo/vok/LoadSharedLibrary.h"

namespace platform {
namespace orvel {

// The core's exported entry, qo::orvelXT::XTCore::GetInterface: the
// module loader's interface factory.
typedef qo::vok::SharedLibraryInterfaceFactory XTCoreGetInterface;

// The core's file as the module loader gets it: "/c/qo-rt/system/tembrask.out"
// under the current controller root.
std::string xtCorePath();
// Makes a core with this entry loadable at xtCorePath() (set the controller
// root first); null takes the core away again.
void provideXTCore(XTCoreGetInterface getInterface);
// Loads of the core not yet freed.
int xtCoreLoads();

}  // namespace orvel
}  // namespace platform

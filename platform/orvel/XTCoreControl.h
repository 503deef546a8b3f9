// Host-only control of the next-generation networking core. Here the core is
// the TCP core built into the platform layer, found wherever the controller
// root has no core file of its own; a test may provide a core of its own,
// which then loads like the module from the system directory.
#pragma once

#include <cstddef>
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
// Loads of the provided core not yet freed.
int xtCoreLoads();

// Whether the built-in TCP core is found (on by default).
void useBuiltInXTCore(bool enabled);
// Loads of the built-in core not yet freed.
int builtInXTCoreLoads();
// Bytes a TCP core socket queues before its send answers "not now"
// (0x8ABC5004); 0 gives back the default of 8 MiB.
void setXTSendQueueLimit(size_t bytes);

}  // namespace orvel
}  // namespace platform

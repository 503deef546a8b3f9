// Controls of the platform layer that exist only on this host: path mapping
// of the controller's absolute paths, the symbol registry, log capture and the
// tick length. Tests use them; the system's code cannot reach them (its
// include path has only platform/include), and has its paths mapped inside
// the platform's loader and runtimePath (RuntimeFiles.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace platform {

// Maps a controller path ("/qo-rt.ini", "/c/qo-rt/config/...",
// "/c/qo-rt/system/...") under the root in the environment variable
// QO_ROOT ("/" when unset). Other paths come back unchanged.
std::string mapControllerPath(const std::string& path);
// Overrides QO_ROOT for this process (empty text: back to the environment).
void setControllerRoot(const std::string& root);

// The system symbol table's registry.
void registerSymbol(const std::string& name, void* address);
void unregisterSymbol(const std::string& name);

// A module that lives inside this program, standing in for a loadable
// module of the controller: a load of a path that maps (mapControllerPath)
// to exactly this path succeeds, and its exports are the given symbols. Loads are counted until freed. Once removed, later loads fail
// again; handles already given stay valid and find nothing.
void addInProcessModule(const std::string& path, const std::map<std::string, void*>& exports);
void removeInProcessModule(const std::string& path);
int inProcessModuleLoads(const std::string& path);

// A module built into this program (BuiltInModules.h) is found at its
// controller path under the current root whenever no in-process module and
// no file stands there, so a root that holds only configuration still has
// it. Disabled, it is not found.
void setBuiltInModuleEnabled(const std::string& controllerPath, bool enabled);
int builtInModuleLoads(const std::string& controllerPath);

// Every logMsg line goes to the capture when one is set, else to stderr.
using LogCapture = std::function<void(const std::string& line)>;
void setLogCapture(LogCapture capture);

// Length of a tick in milliseconds (1 by default).
void setTickMilliseconds(uint32_t ms);
uint32_t tickMilliseconds();

}  // namespace platform

// The controller's module loader. Its two functions are controller
// functions that the system finds by name in the system symbol table
// ("VxLoadLibraryFromPath", "VxFreeLibrary"); here they are entered there at
// load, over dlopen and dlclose. A loaded module's exports are found with
// moduleSymFind.
#pragma once

#include <cstdint>

#include "platform/vxworks.h"

extern "C" {

// A module handle is pointer-sized; 0 means none.
typedef uintptr_t MODULE_HANDLE;

// Loads the module at path, a controller path or any other (flags 0); 0 when
// it cannot be loaded.
typedef MODULE_HANDLE (*VxLoadLibraryFromPathFn)(const char* path, int flags);
// Drops one load of the module (flags 0).
typedef STATUS (*VxFreeLibraryFn)(MODULE_HANDLE module, int flags);

// The address of an exported symbol of a loaded module, null when it has
// none of that name.
void* moduleSymFind(MODULE_HANDLE module, const char* name);

}  // extern "C"

// A loadable module of the controller, loaded by path while the object
// holds it, with its exported functions found by name. The kernel's module
// loader is reached through the controller functions "VxLoadLibraryFromPath"
// and "VxFreeLibrary", looked up by name at each load and unload.
#pragma once

#include "platform/LibraryLoader.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

class SharedLibrary {
 public:
  // Empty: holds nothing, unloads on destruction.
  SharedLibrary();
  // Loads name with the default extension added (see load()).
  SharedLibrary(const WString& name, bool unloadOnDestroy, bool flag);
  // Holds its own load of what other holds.
  SharedLibrary(const SharedLibrary& other);
  // Drops what this object held (when it unloads on destruction).
  SharedLibrary& operator=(const SharedLibrary& other);
  // Unloads when the flag says so; never throws.
  virtual ~SharedLibrary();

  // Nothing held: nothing happens. PosixError (code 0) when the controller
  // lacks VxFreeLibrary or has it null.
  virtual void unload();
  // An empty name: nothing. PosixError (code 0) when the controller lacks
  // VxLoadLibraryFromPath or has it null. A library that cannot be loaded
  // leaves nothing held; its functions are then simply not found.
  virtual void load();

  // The address of an exported function: null when it is not there and
  // optional is set, else PosixError "SharedLibrary::getFunctionPointer
  // failed" (code 0).
  void* getFunctionPointer(const NString& name, bool optional) const;
  void* getFunctionPointer(const WString& name, bool optional) const;

  const WString& getName() const { return name_; }
  bool isLoaded() const { return handle_ != 0; }
  MODULE_HANDLE getHandle() const { return handle_; }

  void swap(SharedLibrary& other) noexcept;

  // "/c/qo-rt/system".
  static WString defaultDirectory();
  // name with ".out" when its file-name part (after the last '/') is not
  // empty and has no '.'; otherwise name as it is.
  static WString addDefaultExtension(const WString& name);

 private:
  WString name_;
  MODULE_HANDLE handle_;
  bool unloadOnDestroy_;
  bool flag_;  // carried along with the object, never consulted
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Keeps a kernel module as a handle, where 0 stands for none, and turns loader problems into
 * PosixError. Loading and unloading both resolve their kernel function first and then call it
 * through a cast pointer. A copy performs a load of its own, assignment is built from copy and
 * swap, and destruction unloads if the object was told to. Function lookups go through the stored
 * handle, so a load has to come first.
 */
#include "qo/vok/osdep/SharedLibrary.h"

#include <exception>
#include <string>
#include <utility>

#include "platform/vxworks.h"
#include "qo/vok/Exception.h"
#include "qo/vok/ReportUnexpectedException.h"
#include "qo/vok/osdep/PosixError.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char* const kFile = "qo/vok/osdep/SharedLibrary";
const u32 kLineUnloadThrew = 250;
const u32 kLineNoLoader = 299;
const u32 kLineNullLoader = 303;
const u32 kLineNoUnloader = 322;
const u32 kLineNullUnloader = 326;
const u32 kLineNoFunction = 345;

// The controller function of that name; null when it is missing, and
// found says whether the name is registered at all.
void* FindControllerFunction(const char* name, bool& found) {
  char* value = nullptr;
  SYM_TYPE type = 0;
  found = symFindByName(sysSymTbl, name, &value, &type) == OK;
  return found ? reinterpret_cast<void*>(value) : nullptr;
}

[[noreturn]] void ThrowLoaderError(u32 line, const char* message) {
  // The explicit code 0 selects the constructor that takes a message and does not read errno.
  exception::Throw<PosixError>(kFile, line, NString(message), 0u);
}

}  // namespace

SharedLibrary::SharedLibrary() : handle_(0), unloadOnDestroy_(true), flag_(false) {}

SharedLibrary::SharedLibrary(const WString& name, bool unloadOnDestroy, bool flag)
    : name_(addDefaultExtension(name)), handle_(0), unloadOnDestroy_(unloadOnDestroy), flag_(flag) {
  // During construction the virtual call runs this class's load(), not a derived override. If it
  // throws, no destructor follows, and handle_ is still 0.
  load();
}

SharedLibrary::SharedLibrary(const SharedLibrary& other)
    : name_(other.name_), handle_(0), unloadOnDestroy_(other.unloadOnDestroy_), flag_(other.flag_) {
  // A source that holds nothing, after an unload or a failed load, gives a copy with the same name
  // and no load attempt.
  if (other.handle_ != 0) load();
}

SharedLibrary& SharedLibrary::operator=(const SharedLibrary& other) {
  // The new load happens before this object changes, so an exception leaves it as it was. After
  // the swap, copy owns the old handle and its old unload flag, and its destructor acts on them.
  SharedLibrary copy(other);
  swap(copy);
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (!unloadOnDestroy_) return;
  // An exception out of a destructor would end the process.
  try {
    unload();
  } catch (const std::exception& e) {
    exception::ReportUnexpectedException(&e, kFile, kLineUnloadThrew);
  } catch (...) {
    exception::ReportUnexpectedException(nullptr, kFile, kLineUnloadThrew);
  }
}

void SharedLibrary::swap(SharedLibrary& other) noexcept {
  name_.swap(other.name_);
  std::swap(handle_, other.handle_);
  std::swap(unloadOnDestroy_, other.unloadOnDestroy_);
  std::swap(flag_, other.flag_);
}

void SharedLibrary::load() {
  if (name_.empty()) return;
  bool found = false;
  void* loader = FindControllerFunction("VxLoadLibraryFromPath", found);
  if (!found)
    ThrowLoaderError(kLineNoLoader, "SharedLibrary::load got error loading library loader symbol");
  if (loader == nullptr)
    ThrowLoaderError(kLineNullLoader, "SharedLibrary::load loaded symbol OK but value was NULL");
  const NString path(name_);
  handle_ = reinterpret_cast<VxLoadLibraryFromPathFn>(loader)(path.c_str(), 0);
}

void SharedLibrary::unload() {
  if (handle_ == 0) return;
  bool found = false;
  void* unloader = FindControllerFunction("VxFreeLibrary", found);
  if (!found)
    ThrowLoaderError(kLineNoUnloader,
                     "SharedLibrary::unload got error loading library unloader symbol");
  if (unloader == nullptr)
    ThrowLoaderError(kLineNullUnloader,
                     "SharedLibrary::unload loaded symbol OK but value was NULL");
  reinterpret_cast<VxFreeLibraryFn>(unloader)(handle_, 0);
  // Zeroed once freed, so the destructor after an explicit unload() finds nothing to free a second
  // time.
  handle_ = 0;
}

void* SharedLibrary::getFunctionPointer(const NString& name, bool optional) const {
  void* address = moduleSymFind(handle_, name.c_str());
  if (address == nullptr && !optional)
    ThrowLoaderError(kLineNoFunction, "SharedLibrary::getFunctionPointer failed");
  return address;
}

void* SharedLibrary::getFunctionPointer(const WString& name, bool optional) const {
  return getFunctionPointer(NString(name), optional);
}

WString SharedLibrary::defaultDirectory() { return WString(u"/c/qo-rt/system"); }

WString SharedLibrary::addDefaultExtension(const WString& name) {
  const u32 slash = name.rfind(u'/');
  // Only the part after the last slash counts: in "/c/lib.d/mod" the slash is at 8 and the scan
  // starts at 9, so the dot in "lib.d" is not seen and the result is "/c/lib.d/mod.out".
  const u32 start = slash == WString::npos ? 0 : slash + 1;
  if (start >= name.length()) return name;
  for (u32 i = start; i < name.length(); ++i) {
    if (name[i] == u'.') return name;
  }
  WString result(name);
  result.append(u".out");
  return result;
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

// Loading an interface out of a shared library: the library's exported
// factory is called with a version and returns a counted object, which must
// be of the wanted interface. The library stays loaded through the result
// while the interface is used; release the interface first.
#pragma once

#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StatusChain.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/osdep/SharedLibrary.h"

namespace qo {
namespace vok {

// The factory's exported name: qo::orvelXT::XTCore::GetInterface(unsigned
// long, qo::vok::StatusChain&).
extern const char kSharedLibraryInterfaceFactoryName[];
// Its type; the version travels as the factory's unsigned long.
typedef IRefCounted* (*SharedLibraryInterfaceFactory)(unsigned long version, StatusChain& status);

// Failure codes of an attempt.
const i32 kInterfaceFactoryNotFound = static_cast<i32>(0x8ABC7021u);
const i32 kInterfaceNotProvided = static_cast<i32>(0x80004002u);  // E_NOINTERFACE

struct SharedLibraryLoaderContext {
  u32 version;
  StatusChain* status;
  WString factoryName;
};

template <class I>
struct LoadedInterface {
  osdep::SharedLibrary library;
  SmartPtr<I> interface;
};

namespace detail {

// The code becomes E_FAIL, message and details go.
void ResetInterfaceStatus(StatusChain& status);

// Loads path into library and calls its factory. The object, or null with
// the failure in the context's status: kInterfaceFactoryNotFound without a
// factory, the factory's own negative code, or kInterfaceNotProvided when it
// gave no object.
SmartPtr<IRefCounted> CallInterfaceFactory(const WString& path,
                                           const SharedLibraryLoaderContext& context,
                                           osdep::SharedLibrary& library);

// The release assertion of an object that is not of the wanted interface;
// the status becomes kInterfaceNotProvided.
void ReportWrongInterface(StatusChain& status);

// A relative name: the default directory joined with it.
bool DefaultDirectoryPath(const WString& libraryName, WString& path);

template <class I>
void LoadInterfaceFrom(const WString& path, const SharedLibraryLoaderContext& context,
                       LoadedInterface<I>& result) {
  osdep::SharedLibrary library;
  SmartPtr<IRefCounted> object = CallInterfaceFactory(path, context, library);
  if (object.get() == nullptr) return;
  I* wanted = dynamic_cast<I*>(object.get());
  if (wanted == nullptr) {
    ReportWrongInterface(*context.status);
    return;
  }
  // The old interface goes while its library is still held.
  result.interface = wanted;
  result.library = library;
}

}  // namespace detail

// Tries the default directory first for a relative name, then the name as
// it is. The outcome is status.code (negative: failure) with
// result.interface set on success. Exceptions of the library's load
// (missing loader functions) pass through.
template <class I>
void LoadSharedLibraryInterface(const WString& libraryName, u32 version, LoadedInterface<I>& result,
                                StatusChain& status) {
  detail::ResetInterfaceStatus(status);
  const SharedLibraryLoaderContext context = {version, &status,
                                              WString(kSharedLibraryInterfaceFactoryName)};
  WString inDefaultDirectory;
  const bool tried = detail::DefaultDirectoryPath(libraryName, inDefaultDirectory);
  if (tried) detail::LoadInterfaceFrom<I>(inDefaultDirectory, context, result);
  if (!tried || status.code < 0) {
    detail::ResetInterfaceStatus(status);
    detail::LoadInterfaceFrom<I>(libraryName, context, result);
  }
}

}  // namespace vok
}  // namespace qo

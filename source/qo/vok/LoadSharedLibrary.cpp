/*
 * Loads a library, looks up its factory by name and calls it, leaving the outcome in the status
 * the context points to. The header's templates reset that status before each attempt, and a
 * negative code after the default directory leads to a second attempt with the plain name. The
 * object's code lives in the library, so the library must stay loaded until the object is
 * released.
 */
#include "qo/vok/LoadSharedLibrary.h"

#include "qo/vok/osdep/OutputReleaseAssertion.h"
#include "qo/vok/osdep/Path.h"

namespace qo {
namespace vok {

const char kSharedLibraryInterfaceFactoryName[] =
    "_ZN2qo7orvelXT6XTCore12GetInterfaceEmRNS_3vok11StatusChainE";

namespace detail {

namespace {
const char* const kFile = "qo/vok/LoadSharedLibrary";
const int kLineWrongInterface = 283;
}  // namespace

void ResetInterfaceStatus(StatusChain& status) {
  status.clearDetail();
  status.code = StatusChain::kInitialCode;
  status.clearMessage();
}

SmartPtr<IRefCounted> CallInterfaceFactory(const WString& path,
                                           const SharedLibraryLoaderContext& context,
                                           osdep::SharedLibrary& library) {
  StatusChain& status = *context.status;
  {
    // The swap comes after the load, so a constructor that throws leaves library unchanged.
    osdep::SharedLibrary loaded(path, true, false);
    library.swap(loaded);
  }
  void* address = library.getFunctionPointer(context.factoryName, true);
  if (address == nullptr) {
    status.code = kInterfaceFactoryNotFound;
    status.clearMessage();
    return SmartPtr<IRefCounted>();
  }
  SmartPtr<IRefCounted> object(
      reinterpret_cast<SharedLibraryInterfaceFactory>(address)(context.version, status));
  // Tested before the null check so that the factory's own code is kept. The reset status is
  // already a failure, so a factory must set a non-negative code to succeed.
  if (status.code < 0) return SmartPtr<IRefCounted>();
  // Success without an object would leave the caller a null interface.
  if (object.get() == nullptr) status.code = kInterfaceNotProvided;
  return object;
}

void ReportWrongInterface(StatusChain& status) {
  osdep::OutputReleaseAssertion(
      "false",
      "if getInterfaceFunc() succeeds, the returned pointer should be castable to the desired "
      "interface",
      kFile, kLineWrongInterface);
  status.code = kInterfaceNotProvided;
}

bool DefaultDirectoryPath(const WString& libraryName, WString& path) {
  // On false, path is untouched and the caller tries the name just once.
  if (osdep::IsAbsolutePath(libraryName.c_str())) return false;
  osdep::JoinPath(path, osdep::SharedLibrary::defaultDirectory(), libraryName);
  return true;
}

}  // namespace detail
}  // namespace vok
}  // namespace qo

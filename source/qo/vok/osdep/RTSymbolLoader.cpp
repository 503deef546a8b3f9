/*
 * Fills five function pointers from the kernel's symbol table, with one template casting each
 * untyped address to the pointer's own type. The shared instance is first reached by the reference
 * at the bottom, during static initialisation. Callers then read the pointers directly as plain
 * public fields, with no lock around them.
 */
#include "qo/vok/osdep/RTSymbolLoader.h"

#include "platform/vxworks.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

template <class Fn>
void LookUp(const char* name, Fn& fn) {
  char* value = nullptr;
  SYM_TYPE type = 0;
  // Cleared before the search, so a repeated lookup that fails leaves null instead of the earlier
  // address.
  fn = nullptr;
  if (symFindByName(sysSymTbl, name, &value, &type) == OK)
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(value));
}

}  // namespace

RTSymbolLoader& RTSymbolLoader::instance() {
  static RTSymbolLoader loader;
  return loader;
}

RTSymbolLoader::RTSymbolLoader()
    : multiByteToWideChar(nullptr),
      wideCharToMultiByte(nullptr),
      enetGetNetworkDeviceCount(nullptr),
      enetGetIPAddressByIndex(nullptr),
      enetGetMACAddressByIndex(nullptr) {
  reload();
}

void RTSymbolLoader::reload() {
  LookUp("MultiByteToWideChar", multiByteToWideChar);
  LookUp("WideCharToMultiByte", wideCharToMultiByte);
  LookUp("enetGetNetworkDeviceCount", enetGetNetworkDeviceCount);
  LookUp("enetGetIPAddressByIndex", enetGetIPAddressByIndex);
  LookUp("enetGetMACAddressByIndex", enetGetMACAddressByIndex);
}

namespace {
// The lookup happens while the module loads, before any task of ours runs.
[[maybe_unused]] RTSymbolLoader& M_loader = RTSymbolLoader::instance();
}  // namespace

}  // namespace osdep
}  // namespace vok
}  // namespace qo

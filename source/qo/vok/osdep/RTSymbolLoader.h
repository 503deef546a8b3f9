// Controller functions that only some controllers offer, looked up by name in
// the kernel's symbol table once at module load. A pointer stays null when its
// symbol is absent; every user checks and falls back.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

class RTSymbolLoader {
 public:
  // The wide unit is passed as the controller's 16-bit character.
  typedef i32 (*MultiByteToWideCharFn)(u32 codePage, u32 flags, const char* source,
                                       i32 sourceBytes, WChar* target, i32 targetUnits);
  typedef i32 (*WideCharToMultiByteFn)(u32 codePage, u32 flags, const WChar* source,
                                       i32 sourceUnits, char* target, i32 targetBytes,
                                       const char* defaultChar, i32* usedDefault);
  typedef i32 (*EnetGetNetworkDeviceCountFn)();
  // Called as (index, 0, text, &size, 0, &zero, 0); negative on failure.
  typedef i32 (*EnetGetIPAddressByIndexFn)(i32 index, void* reserved1, char* text, u32* size,
                                           void* reserved2, u32* options, void* reserved3);
  typedef i32 (*EnetGetMACAddressByIndexFn)(i32 index, char* text, u32* size);

  // Created at the first call, which the module's load makes.
  static RTSymbolLoader& instance();

  RTSymbolLoader();

  // Looks every symbol up again. Only for tests that register doubles; the
  // system never calls it once tasks run.
  void reload();

  MultiByteToWideCharFn multiByteToWideChar;
  WideCharToMultiByteFn wideCharToMultiByte;
  EnetGetNetworkDeviceCountFn enetGetNetworkDeviceCount;
  EnetGetIPAddressByIndexFn enetGetIPAddressByIndex;
  EnetGetMACAddressByIndexFn enetGetMACAddressByIndex;

 private:
  RTSymbolLoader(const RTSymbolLoader&) = delete;
  RTSymbolLoader& operator=(const RTSymbolLoader&) = delete;
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

// Handler identifiers that the endpoints themselves put on packages.
#pragma once

#include "qo/vok/Guid.h"
#include "vexo/vexo_types.h"

namespace qo {
namespace deploy {

// GUID_NULL: no handler on a package, no open transaction.
inline bool IsNullGuid(const _GUID& g) { return vok::SameGuid(g, _GUID{}); }

namespace handlers {
namespace file {

// The master-registry pseudo-assembly: {850E4DA3-F2CF-4186-B7D5-BFBA10A2EBC8}.
constexpr _GUID kHandlerId = {0x850E4DA3, 0xF2CF, 0x4186,
                              {0xB7, 0xD5, 0xBF, 0xBA, 0x10, 0xA2, 0xEB, 0xC8}};

}  // namespace file
}  // namespace handlers
}  // namespace deploy
}  // namespace qo

// A client socket's state and state status as the request transport tells
// them to its requests.
#pragma once

#include "qo/vok/StatusChain.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvelXT {
namespace compat {

// status: lookup states 0, 1, 2 stay; 4 (connecting) -> 3; 5 (connected)
// -> 4; 6 and 7 -> 5; 3 and anything else -> 0xFFFFFFFF. code: from the
// state status's code: 0 stays; 0x8ABC0008 -> 0x80000002, 0x8ABC0009 and
// 0x8ABC0012 -> 0x80000004, 0x8ABC0010 -> 0x80000005, 0x8ABC0011 ->
// 0x80000003, 0x80004004 -> 0x80000008, anything else -> 0x80000000.
void ConvertOrvelXTStatusToOrvelStatus(vok::u32 socketState, const vok::StatusChain& socketStatus,
                                       vok::u32& status, vok::u32& code);

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

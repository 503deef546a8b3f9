/*
 * Turns a status number of the classic library into the socket layer's state by table position: 4
 * gives kStateConnected, 5 gives kStateFailed, and 6 or more gives kNoState.
 */
#include "qo/orvelXT/compat/SocketCodes.h"

namespace qo {
namespace orvelXT {
namespace compat {

vok::u32 ConvertOrvelStatusToOrvelXTStatus(vok::u32 classicStatus) {
  static const vok::u32 kStates[] = {kStateLookup0, kStateLookup1,   kStateLookup2,
                                     kStateConnecting, kStateConnected, kStateFailed};
  if (classicStatus >= sizeof(kStates) / sizeof(kStates[0])) return kNoState;
  return kStates[classicStatus];
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

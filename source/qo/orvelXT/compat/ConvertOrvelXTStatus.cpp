/*
 * Translates a socket-layer state and its status code into the request transport's numbers with
 * two independent switches. Both outputs are written whatever the input, since each switch has a
 * default.
 */
#include "qo/orvelXT/compat/ConvertOrvelXTStatus.h"

#include "qo/orvel/requests/ConnectionStatus.h"
#include "qo/orvelXT/compat/SocketCodes.h"

namespace qo {
namespace orvelXT {
namespace compat {

namespace rq = orvel::requests;

void ConvertOrvelXTStatusToOrvelStatus(vok::u32 socketState, const vok::StatusChain& socketStatus,
                                       vok::u32& status, vok::u32& code) {
  switch (socketState) {
    case kStateLookup0:
      status = rq::kStatusLookup0;
      break;
    case kStateLookup1:
      status = rq::kStatusLookup1;
      break;
    case kStateLookup2:
      status = rq::kStatusLookup2;
      break;
    case kStateConnecting:
      status = rq::kStatusConnecting;
      break;
    case kStateConnected:
      status = rq::kStatusConnected;
      break;
    // Both ways of losing a connection fold into one status, so a request can tell them apart by
    // code at most.
    case kStateFailed:
    case kStateDisconnected:
      status = rq::kStatusConnectionLost;
      break;
    default:  // 3 is never told
      status = rq::kStatusUnknown;
      break;
  }
  // The cast is needed because a failure code is negative in its signed form and would not match
  // unsigned labels such as 0x8ABC0008.
  switch (static_cast<vok::u32>(socketStatus.code)) {
    case 0:
      code = 0;
      break;
    case 0x8ABC0008u:
      code = 0x80000002u;
      break;
    case 0x8ABC0009u:
    case 0x8ABC0012u:
      code = 0x80000004u;
      break;
    case 0x8ABC0010u:
      code = rq::kCodeConnectionLost;
      break;
    case 0x8ABC0011u:
      code = 0x80000003u;
      break;
    case 0x80004004u:
      code = 0x80000008u;
      break;
    default:
      code = 0x80000000u;
      break;
  }
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

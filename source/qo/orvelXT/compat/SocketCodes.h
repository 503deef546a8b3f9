// States that client sockets tell their owners, and the result codes of the
// socket layer.
#pragma once

#include "qo/vok/StatusChain.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvelXT {
namespace compat {

// Socket states (the next-generation core's numbering).
enum SocketState : vok::u32 {
  kStateLookup0 = 0,  // 0, 1 and 2 in turn each time a lookup starts
  kStateLookup1 = 1,
  kStateLookup2 = 2,
  kStateUnused = 3,       // never told
  kStateConnecting = 4,   // a protocol socket exists, the connection is under way
  kStateConnected = 5,
  kStateFailed = 6,       // a new lookup follows
  kStateDisconnected = 7  // disconnected by the user; final
};
const vok::u32 kNoState = 0xFFFFFFFFu;

// Protocols.
const vok::u16 kProtocolClassic = 1;
const vok::u16 kProtocolXT = 2;
const vok::u16 kProtocolNone = 0xFFFF;

const vok::i32 kCodeSuccess = 0;
const vok::i32 kCodeFail = static_cast<vok::i32>(0x80004005u);    // the preset of every call
const vok::i32 kCodeAborted = static_cast<vok::i32>(0x80004004u);  // with states 6 and 7 of disconnect
// Wrong mode for the operation (blocking on a non-blocking socket or the
// reverse), or unsent data still waiting.
const vok::i32 kCodeWrongMode = static_cast<vok::i32>(0x8ABC0003u);
// No protocol socket (not connected yet, or lost); no classic query object.
const vok::i32 kCodeNotConnected = static_cast<vok::i32>(0x8ABC0010u);
const vok::i32 kCodeLookupFailed = static_cast<vok::i32>(0x8ABC0011u);
// Codes of the next-generation core.
const vok::i32 kCodeCoreUnreachable = static_cast<vok::i32>(0x8ABC5003u);
const vok::i32 kCodeCoreBusy = static_cast<vok::i32>(0x8ABC5004u);  // cannot be sent now
const vok::i32 kCodeWrongChannel = static_cast<vok::i32>(0x8ABC5005u);
const vok::i32 kCodeClosed = static_cast<vok::i32>(0x8ABC5007u);
// The codes of UnregisteredLibrary, Timeout and InvalidOperation.
const vok::i32 kCodeNotRegistered = static_cast<vok::i32>(0x8ABC7002u);
const vok::i32 kCodeNothingReceived = static_cast<vok::i32>(0x8ABC7003u);
const vok::i32 kCodeTimedOut = kCodeNothingReceived;  // a wait for the connection ran out
const vok::i32 kCodeNotSupported = static_cast<vok::i32>(0x8ABC700Eu);

// Channel of the next-generation core that carries this layer's data.
const vok::u8 kDataChannel = 0xDD;

// A success: code 0, no message, no details.
inline void SetSuccess(vok::StatusChain& status) {
  status.code = kCodeSuccess;
  status.clearMessage();
  status.clearDetail();
}
// Any other code: the message goes, details stay.
inline void SetCode(vok::StatusChain& status, vok::i32 code) {
  status.code = code;
  status.clearMessage();
}
inline void SetCodeAndDetail(vok::StatusChain& status, vok::i32 code) {
  if (code == kCodeSuccess) {
    SetSuccess(status);
  } else {
    SetCode(status, code);
  }
}

// The classic library's status number as a socket state: 0, 1, 2 stay,
// 3 -> 4, 4 -> 5, 5 -> 6; any other number gives 0xFFFFFFFF.
vok::u32 ConvertOrvelStatusToOrvelXTStatus(vok::u32 classicStatus);

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

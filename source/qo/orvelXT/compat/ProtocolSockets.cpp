/*
 * Picks the socket class by protocol number, constructs it, opens it, and hands it out only if the
 * open did not fail; a separate helper turns a number into an IPv4 address.
 */
#include "qo/orvelXT/compat/ProtocolSockets.h"

#include "qo/orvelXT/compat/OrvelClientSocket.h"
#include "qo/orvelXT/compat/OrvelXTClientSocket.h"
#include "qo/orvelXT/compat/SocketCodes.h"
#include "qo/vok/ByteOrder.h"

namespace qo {
namespace orvelXT {
namespace compat {

namespace {

// The reference is taken before the stack sees the socket.
template <class S>
vok::SmartPtr<IClientSocketNoBlock> Open(ClientSocket& owner, vok::StatusChain& status) {
  vok::SmartPtr<S> socket(new S(owner));
  socket->open(status);
  // A failed open leaves through here and the local reference goes with it; the code stays in
  // status for the caller.
  if (status.code < 0) return vok::SmartPtr<IClientSocketNoBlock>();
  return vok::SmartPtr<IClientSocketNoBlock>(socket.get());
}

}  // namespace

vok::SmartPtr<IClientSocketNoBlock> OpenProtocolSocket(ClientSocket& owner, vok::u16 protocol,
                                                       vok::StatusChain& status) {
  if (protocol == kProtocolClassic) return Open<OrvelClientSocket>(owner, status);
  return Open<OrvelXTClientSocket>(owner, status);
}

// 0x7F000001 is stored as 7F 00 00 01 and so becomes 127.0.0.1.
void ToAddress(vok::u32 value, vok::osdep::IPAddress& address) {
  vok::u8 bytes[4];
  vok::StoreBE32(bytes, value);
  address = vok::osdep::IPAddress(vok::BufferWrapper(bytes, 4), vok::osdep::IPAddress::k_IPv4);
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

#include "qo/orvelXT/compat/ProtocolSockets.h"

#include "qo/orvelXT/compat/OrvelClientSocket.h"
#include "qo/orvelXT/compat/OrvelXTClientSocket.h"
#include "qo/orvelXT/compat/SocketCodes.h"

namespace qo {
namespace orvelXT {
namespace compat {

namespace {

// The reference is taken before the stack sees the socket.
template <class S>
vok::SmartPtr<IClientSocketNoBlock> Open(ClientSocket& owner, vok::StatusChain& status) {
  vok::SmartPtr<S> socket(new S(owner));
  socket->open(status);
  if (status.code < 0) return vok::SmartPtr<IClientSocketNoBlock>();
  return vok::SmartPtr<IClientSocketNoBlock>(socket.get());
}

}  // namespace

vok::SmartPtr<IClientSocketNoBlock> OpenProtocolSocket(ClientSocket& owner, vok::u16 protocol,
                                                       vok::StatusChain& status) {
  if (protocol == kProtocolClassic) return Open<OrvelClientSocket>(owner, status);
  return Open<OrvelXTClientSocket>(owner, status);
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

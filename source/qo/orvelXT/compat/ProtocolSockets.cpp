#include "qo/orvelXT/compat/ProtocolSockets.h"

#include "qo/orvelXT/compat/OrvelClientSocket.h"
#include "qo/orvelXT/compat/SocketCodes.h"

namespace qo {
namespace orvelXT {
namespace compat {

vok::SmartPtr<IClientSocketNoBlock> OpenProtocolSocket(ClientSocket& owner, vok::u16 protocol,
                                                       vok::StatusChain& status) {
  if (protocol != kProtocolClassic) {
    SetCode(status, static_cast<vok::i32>(0x80004001u));  // E_NOTIMPL
    return vok::SmartPtr<IClientSocketNoBlock>();
  }
  // The reference is taken before the library sees the receiver.
  vok::SmartPtr<OrvelClientSocket> socket(new OrvelClientSocket(owner));
  socket->open(status);
  if (status.code < 0) return vok::SmartPtr<IClientSocketNoBlock>();
  return vok::SmartPtr<IClientSocketNoBlock>(socket.get());
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

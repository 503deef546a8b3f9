#include "qo/orvelXT/compat/ProtocolSockets.h"

#include "qo/orvelXT/compat/SocketCodes.h"

namespace qo {
namespace orvelXT {
namespace compat {

vok::SmartPtr<IClientSocketNoBlock> OpenProtocolSocket(ClientSocket&, vok::u16,
                                                       vok::StatusChain& status) {
  SetCode(status, static_cast<vok::i32>(0x80004001u));  // E_NOTIMPL
  return vok::SmartPtr<IClientSocketNoBlock>();
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

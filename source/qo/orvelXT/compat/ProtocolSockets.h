// Creation of the protocol socket for a client socket's looked-up service.
#pragma once

#include "qo/orvelXT/compat/IClientSocket.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StatusChain.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvelXT {
namespace compat {

class ClientSocket;

// Protocol 1: a classic socket, any other: a next-generation one, created
// for owner and opened; null unless the open's status is not negative.
// Called under the owner's lock.
vok::SmartPtr<IClientSocketNoBlock> OpenProtocolSocket(ClientSocket& owner, vok::u16 protocol,
                                                       vok::StatusChain& status);

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

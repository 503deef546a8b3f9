// Creation of the protocol socket for a client socket's looked-up service,
// and what the protocol sockets share.
#pragma once

#include "qo/orvelXT/compat/IClientSocket.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StatusChain.h"
#include "qo/vok/Types.h"
#include "qo/vok/osdep/IPAddress.h"

namespace qo {
namespace orvelXT {
namespace compat {

class ClientSocket;

// Protocol 1: a classic socket, any other: a next-generation one, created
// for owner and opened; null unless the open's status is not negative.
// Called under the owner's lock.
vok::SmartPtr<IClientSocketNoBlock> OpenProtocolSocket(ClientSocket& owner, vok::u16 protocol,
                                                       vok::StatusChain& status);

// An IPv4 address from its number, most significant byte first.
void ToAddress(vok::u32 value, vok::osdep::IPAddress& address);

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

// Making and destroying host protocol objects. Both go through one
// replaceable factory, so that tests can put a scripted protocol behind the
// package sender; the module's own factory is used unless one is installed.
#pragma once

#include "qo/deploy/protocol/IHostProtocol.h"
#include "qo/vok/Types.h"

namespace qo {
namespace deploy {
namespace protocol {
namespace sender {

// A new object for host, never null (std::bad_alloc when it cannot be made;
// qo::vok::exception::MultipleRegistration or ServiceFailure when the
// transport refuses).
IHostProtocol* CreateHostProtocol(const vok::WChar* host);
// Deletes protocol; null is ignored.
void DestroyHostProtocol(IHostProtocol* protocol);

struct HostProtocolFactory {
  IHostProtocol* (*create)(const vok::WChar* host);
  void (*destroy)(IHostProtocol* protocol);
};

// Installs factory and returns the one in force before. A factory with a
// null member gives back the module's own.
HostProtocolFactory SetHostProtocolFactory(const HostProtocolFactory& factory);

// The module's own factory.
IHostProtocol* CreateModuleHostProtocol(const vok::WChar* host);
void DestroyModuleHostProtocol(IHostProtocol* protocol);

}  // namespace sender
}  // namespace protocol
}  // namespace deploy
}  // namespace qo

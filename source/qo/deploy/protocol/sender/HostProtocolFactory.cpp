#include "qo/deploy/protocol/sender/HostProtocolFactory.h"

namespace qo {
namespace deploy {
namespace protocol {
namespace sender {

namespace {

// Set before any sender exists and left alone while senders live.
HostProtocolFactory M_factory = {&CreateModuleHostProtocol, &DestroyModuleHostProtocol};

}  // namespace

IHostProtocol* CreateHostProtocol(const vok::WChar* host) { return M_factory.create(host); }

void DestroyHostProtocol(IHostProtocol* protocol) {
  if (protocol == nullptr) return;
  M_factory.destroy(protocol);
}

HostProtocolFactory SetHostProtocolFactory(const HostProtocolFactory& factory) {
  const HostProtocolFactory previous = M_factory;
  if (factory.create == nullptr || factory.destroy == nullptr) {
    M_factory = {&CreateModuleHostProtocol, &DestroyModuleHostProtocol};
  } else {
    M_factory = factory;
  }
  return previous;
}

}  // namespace sender
}  // namespace protocol
}  // namespace deploy
}  // namespace qo

// Test-only functions of the host protocol: linked into qo_core, which the
// tests use, and left out of the module.
#include "qo/deploy/protocol/sender/OrvelDeploymentProtocol.h"
#include "qo/deploy/protocol/sender/OrvelDeploymentProtocolState.h"

namespace qo {
namespace deploy {
namespace protocol {
namespace sender {

vok::RelTime OrvelDeploymentProtocol::setConnectTimeout(const vok::RelTime& timeout) {
  const vok::RelTime previous = k_DEFAULT_TIMEOUT;
  k_DEFAULT_TIMEOUT = timeout;
  return previous;
}

vok::u32 OrvelDeploymentProtocol::objectCount() { return M_refCount.get(); }

bool OrvelDeploymentProtocol::hasWriterManager() {
  vok::osdep::CriticalSectionLock hold(M_lock);
  return static_cast<bool>(M_netWriterPtr);
}

}  // namespace sender
}  // namespace protocol
}  // namespace deploy
}  // namespace qo

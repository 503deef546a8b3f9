// The engine's only view of the transport that carries one payload to a
// target and brings its reply back. One object serves one target host; it is
// made and destroyed through CreateHostProtocol and DestroyHostProtocol.
#pragma once

#include <cstdint>

#include "qo/vok/Types.h"
#include "vexo/vexo_host_end.h"

namespace qo {
namespace deploy {
namespace protocol {

namespace sender {
class SendMonitor;
}  // namespace sender

class IHostProtocol {
 public:
  // Destroyed through this destructor; it releases nothing of its own.
  virtual ~IHostProtocol() = default;

  // Negative on failure; on success *targetVersion holds the master-registry
  // format version the target reported.
  virtual HRESULT Connect(_GUID connection, uint32_t* targetVersion) = 0;
  // Gives the connection up; callers do not look at the result.
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT Send(_GUID handler, sender::SendMonitor* monitor, uint32_t kind, uint32_t flags,
                       const uint8_t* data, uint32_t length) = 0;
  // Sends payload to the handler and waits up to timeoutSeconds. Negative
  // when the target or the transport reported a failure. A reply that is not
  // null is a block of replyLength bytes from malloc, which the caller frees.
  virtual HRESULT BlockingSend(_GUID handler, uint32_t length, const uint8_t* payload,
                               uint32_t& replyLength, uint8_t*& reply,
                               uint32_t timeoutSeconds) = 0;
  virtual HRESULT BlockingSend(_GUID handler, uint32_t headerLength, const uint8_t* header,
                               uint32_t length, const uint8_t* data, uint32_t& replyLength,
                               uint8_t*& reply, uint32_t timeoutSeconds) = 0;
  virtual HRESULT SetDeployDialog(IuxDeployDialogSite* site) = 0;
};

}  // namespace protocol
}  // namespace deploy
}  // namespace qo

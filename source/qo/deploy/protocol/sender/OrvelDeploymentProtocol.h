// The host protocol over the request transport: one object per target host
// connects to the target's request processor through the process's shared
// writer manager, sends each payload as a deployment packet inside a
// host-assembly deployment request and blocks the caller's task until the
// request is finished. The first object of the process makes the writer
// manager, the last one releases it; each keeps the classic networking
// library started for its life.
#pragma once

#include "qo/deploy/protocol/IHostProtocol.h"
#include "qo/orvel/requests/ConnectionStatus.h"
#include "qo/orvel/requests/IRequestWritable.h"
#include "qo/orvel/requests/IStatusReadable.h"
#include "qo/orvelXT/compat/OrvelManager.h"
#include "qo/vok/RelTime.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace deploy {
namespace protocol {
namespace sender {

class OrvelDeploymentProtocol : public IHostProtocol {
 public:
  static constexpr const char* kFile = "source/qo/deploy/protocol/sender/OrvelDeploymentProtocol";
  static const vok::u32 kLineRequestFailed = 356;
  static const vok::u32 kLineTimeout = 370;
  // The target's service; its writer's socket asks for "QO_REQUEST_PROCESSOR".
  static constexpr const vok::WChar* kServiceName = u"VEXO_OrvelRequestProcessor";

  // host null reads as empty. Makes the shared writer manager when it is
  // the first object (its exceptions go to the caller).
  explicit OrvelDeploymentProtocol(const vok::WChar* host);
  ~OrvelDeploymentProtocol() override;

  // Sends the connection request once until Disconnect and waits up to 30
  // seconds for status 20; *value gets the number the target returns.
  HRESULT Connect(_GUID connection, uint32_t* value) override;
  HRESULT Disconnect() override;
  // Not supported: 0x80DF000A.
  HRESULT Send(_GUID handler, SendMonitor* monitor, uint32_t kind, uint32_t flags,
               const uint8_t* data, uint32_t length) override;
  // Before any Connect (or after Disconnect): S_OK, nothing sent.
  HRESULT BlockingSend(_GUID handler, uint32_t length, const uint8_t* data, uint32_t& replyLength,
                       uint8_t*& reply, uint32_t timeoutSeconds) override;
  // Does nothing: S_OK.
  HRESULT BlockingSend(_GUID handler, uint32_t headerLength, const uint8_t* header, uint32_t length,
                       const uint8_t* data, uint32_t& replyLength, uint8_t*& reply,
                       uint32_t timeoutSeconds) override;
  HRESULT SetDeployDialog(IuxDeployDialogSite* site) override;

  // Polls status every min(10, remaining milliseconds) ticks, each tick
  // counted as a millisecond, until it shows wanted; a negative timeout
  // waits without limit. Status 9 with a negative code throws
  // ConnectionErrorException, running out of time Timeout. The result is the
  // time counted.
  static vok::RelTime WaitForStatus(const orvel::requests::IStatusReadable& status,
                                    orvel::requests::ConnectionStatus wanted,
                                    const vok::RelTime& timeout);

  // Test seam (OrvelDeploymentProtocolTestSeam.cpp, not in the module).
  // Replaces the 30-second wait of Connect and gives the one before; tests
  // cannot wait that long.
  static vok::RelTime setConnectTimeout(const vok::RelTime& timeout);
  // Living objects and whether the shared writer manager exists.
  static vok::u32 objectCount();
  static bool hasWriterManager();

 private:
  vok::WString host_;
  vok::SmartPtr<orvel::requests::IRequestWritable> writer_;
  vok::SmartPtr<orvel::requests::IStatusReadable> connectionStatus_;
  ubr::OrvelManager orvelManager_;
};

}  // namespace sender
}  // namespace protocol
}  // namespace deploy
}  // namespace qo

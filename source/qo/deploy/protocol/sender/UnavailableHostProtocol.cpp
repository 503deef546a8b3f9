// The module's host protocol until the request transport is part of it: an
// object for any host whose every operation fails as an unreachable target
// does, so that network endpoints and senders fail cleanly.
#include <new>

#include "qo/deploy/protocol/sender/HostProtocolFactory.h"

namespace qo {
namespace deploy {
namespace protocol {
namespace sender {

namespace {

const HRESULT kNoConnection = VEXO_E_CONNECTION;

class UnavailableHostProtocol final : public IHostProtocol {
 public:
  HRESULT Connect(_GUID, uint32_t*) override { return kNoConnection; }
  HRESULT Disconnect() override { return kNoConnection; }
  HRESULT Send(_GUID, SendMonitor*, uint32_t, uint32_t, const uint8_t*, uint32_t) override {
    return kNoConnection;
  }
  HRESULT BlockingSend(_GUID, uint32_t, const uint8_t*, uint32_t& replyLength, uint8_t*& reply,
                       uint32_t) override {
    replyLength = 0;
    reply = nullptr;
    return kNoConnection;
  }
  HRESULT BlockingSend(_GUID, uint32_t, const uint8_t*, uint32_t, const uint8_t*,
                       uint32_t& replyLength, uint8_t*& reply, uint32_t) override {
    replyLength = 0;
    reply = nullptr;
    return kNoConnection;
  }
  HRESULT SetDeployDialog(IuxDeployDialogSite*) override { return kNoConnection; }
};

}  // namespace

IHostProtocol* CreateModuleHostProtocol(const vok::WChar*) { return new UnavailableHostProtocol(); }

void DestroyModuleHostProtocol(IHostProtocol* protocol) { delete protocol; }

}  // namespace sender
}  // namespace protocol
}  // namespace deploy
}  // namespace qo

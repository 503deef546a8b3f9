// The package sender: turns one assembly package into one deployment payload
// (a 28-byte big-endian header, the package's XML, its resource) and hands it
// to the host protocol of its target.
//
// Result convention of BlockingSend: a failure at or beyond the protocol (the
// target refused, the transport failed, the wait ran out or was cancelled)
// is S_FALSE with the protocol's code in *status; the sender's own failures
// (arguments, the package's getters) are negative results.
#pragma once

#include "qo/deploy/endpoint/host/QOComObject.h"
#include "qo/deploy/protocol/IHostProtocol.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "vexo/vexo_host_end.h"

namespace qo {
namespace deploy {

// Size of the payload header in front of the XML.
constexpr vok::u32 kSenderHeaderSize = 28;
// Seconds a send waits for the reply unless "DeploymentFramework.ini" says
// otherwise.
constexpr vok::u32 kDefaultSendTimeoutSeconds = 40;

// The directory of the deployment framework's configuration file.
vok::NString GetDeploymentDirectory();

}  // namespace deploy
}  // namespace qo

class CAssemblyPackageSender : public IuxAssemblySender,
                               public CQOComObjectRootEx<CQOComSingleThreadModel> {
  QO_BEGIN_COM_MAP(CAssemblyPackageSender)
  QO_COM_INTERFACE_ENTRY(IuxAssemblySender)
  QO_END_COM_MAP()

  CAssemblyPackageSender();
  virtual ~CAssemblyPackageSender();

  // Once, right after creation: makes the host protocol for host and reads
  // the send timeout. E_POINTER for a null host; the transport's refusal as
  // its code (the sender then has no protocol). May throw std::bad_alloc.
  HRESULT Initialize(const qo::vok::WChar* host);

  // GUID_NULL connects under a fresh GUID. E_FAIL without a protocol.
  HRESULT Connect(GUID connectionId) noexcept override;
  HRESULT BlockingSend(IuxAssembly* package, uint32_t requestKind, GUID transactionId,
                       uint8_t** reply, uint32_t* replyLength, int32_t* status) noexcept override;
  HRESULT Disconnect() noexcept override;

  // The format version the target reported at the last successful Connect;
  // 1 before any.
  HRESULT GetTargetVersion(uint32_t* version) noexcept;
  uint32_t SendTimeout() const { return m_sendTimeout; }

 private:
  HRESULT DoBlockingSend(IuxAssembly* package, uint32_t requestKind, const GUID& transactionId,
                         uint8_t** reply, uint32_t* replyLength, int32_t* status);

  qo::deploy::protocol::IHostProtocol* m_protocol;
  uint32_t m_targetVersion;
  uint32_t m_sendTimeout;
};

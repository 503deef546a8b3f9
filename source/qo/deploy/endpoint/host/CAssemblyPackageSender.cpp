/*
 * Builds one contiguous big-endian message from a package and passes it to a host protocol object,
 * turning failures into result codes on the way. Initialize creates that protocol object, without
 * which connecting, disconnecting and sending are refused. A successful Connect may replace the
 * format version kept here, and later sends write their XML for that version; the timeout set up
 * in Initialize goes with them too. The public send is a guarded shell around a private method
 * that may throw.
 */
#include "qo/deploy/endpoint/host/CAssemblyPackageSender.h"

#include <cstring>
#include <exception>

#include "qo/deploy/endpoint/host/AssemblyPackage.h"
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/deploy/endpoint/host/HandlerIds.h"
#include "qo/deploy/protocol/sender/HostProtocolFactory.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/Exception.h"
#include "qo/vok/Guid.h"
#include "qo/vok/MallocBlock.h"
#include "qo/vok/OutputBuffer.h"
#include "qo/vok/SafeInteger.h"
#include "qo/vok/osdep/Allocation.h"
#include "qo/vok/osdep/ConfigurationKeys.h"
#include "qo/vok/osdep/INIFileManager.h"
#include "qo/vok/osdep/Path.h"

using qo::vok::NString;
using qo::vok::u32;
using qo::vok::u8;
namespace config = qo::vok::osdep::config;
namespace sender = qo::deploy::protocol::sender;

namespace {

// The payload of every send, big-endian: the request kind, the transaction,
// the length of what follows the header, then the XML's length, the XML and
// the resource.
constexpr u32 kPayloadKindOffset = 0;
constexpr u32 kPayloadTransactionOffset = 4;
// The transaction is a 16-byte GUID, so it runs from 4 to 20. With this 4-byte field the header
// ends at 24, and the XML's own length puts the XML at 28.
constexpr u32 kPayloadRemainingOffset = 20;
constexpr u32 kPayloadHeaderSize = 24;
constexpr u32 kPayloadXmlSizeOffset = kPayloadHeaderSize;
constexpr u32 kPayloadXmlOffset = kPayloadXmlSizeOffset + 4;

}  // namespace

NString qo::deploy::GetDeploymentDirectory() { return NString(config::kConfigDirectory); }

CAssemblyPackageSender::CAssemblyPackageSender()
    : m_protocol(nullptr), m_targetVersion(1), m_sendTimeout(qo::deploy::kDefaultSendTimeoutSeconds) {}

CAssemblyPackageSender::~CAssemblyPackageSender() {
  if (m_protocol == nullptr) return;
  qo::deploy::protocol::IHostProtocol* protocol = m_protocol;
  m_protocol = nullptr;
  try {
    // Called whenever a protocol exists, even if Connect was never called or failed.
    protocol->Disconnect();
  } catch (...) {
    // Still destroyed below; a destructor lets nothing escape.
  }
  try {
    sender::DestroyHostProtocol(protocol);
  } catch (...) {
  }
}

HRESULT CAssemblyPackageSender::Initialize(const qo::vok::WChar* host) {
  if (host == nullptr) return E_POINTER;
  try {
    // Only these two exceptions become codes here; any other leaves Initialize, so its caller
    // needs a guard of its own.
    m_protocol = sender::CreateHostProtocol(host);
  } catch (const qo::vok::exception::ServiceFailure& e) {
    return static_cast<HRESULT>(e.getErrorCode());
  } catch (const qo::vok::exception::MultipleRegistration& e) {
    return static_cast<HRESULT>(e.getErrorCode());
  }
  if (m_protocol == nullptr) return E_FAIL;

  NString path;
  qo::vok::osdep::JoinPath(path, qo::deploy::GetDeploymentDirectory(),
                           NString(config::kDeploymentFrameworkIni));
  qo::vok::osdep::INIFileManager ini(path, NString(config::kGeneralSection));
  // m_sendTimeout already holds 40 from the constructor, the value meant to stand when the file
  // has no setting.
  ini.getU32(ini.section(), NString(config::kDefaultSendTimeoutKey), m_sendTimeout);
  return S_OK;
}

HRESULT CAssemblyPackageSender::Connect(GUID connectionId) noexcept {
  if (m_protocol == nullptr) return E_FAIL;
  GUID id = connectionId;
  if (qo::deploy::IsNullGuid(id)) {
    try {
      id = qo::vok::Guid();
    } catch (const std::exception&) {
      // No connection id, for whatever reason (memory included), is the
      // plain failure the sender's callers are promised.
      return E_FAIL;
    }
  }
  return qo::deploy::GuardedCall([&] {
    // The version is kept only from a connection that was made.
    uint32_t version = m_targetVersion;
    // The protocol gets a local copy to write to, so a failed attempt that changes 1 to 3 still
    // leaves m_targetVersion at 1.
    const HRESULT hr = m_protocol->Connect(id, &version);
    if (hr >= 0) m_targetVersion = version;
    return hr;
  });
}

HRESULT CAssemblyPackageSender::Disconnect() noexcept {
  if (m_protocol == nullptr) return E_FAIL;
  return qo::deploy::GuardedCall([&] {
    // The protocol object stays until the destructor and m_targetVersion is kept, so a later send
    // still formats its XML for the last connection.
    m_protocol->Disconnect();
    return S_OK;
  });
}

HRESULT CAssemblyPackageSender::GetTargetVersion(uint32_t* version) noexcept {
  if (version == nullptr) return E_POINTER;
  *version = m_targetVersion;
  return S_OK;
}

HRESULT CAssemblyPackageSender::BlockingSend(IuxAssembly* package, uint32_t requestKind,
                                             GUID transactionId, uint8_t** reply,
                                             uint32_t* replyLength, int32_t* status) noexcept {
  return qo::deploy::GuardedCall(
      [&] { return DoBlockingSend(package, requestKind, transactionId, reply, replyLength, status); });
}

// Arguments refused at the top leave *status untouched. When no reply bytes arrive, *reply and
// *replyLength keep whatever the caller put there, so a caller should clear them first.
HRESULT CAssemblyPackageSender::DoBlockingSend(IuxAssembly* package, uint32_t requestKind,
                                               const GUID& transactionId, uint8_t** reply,
                                               uint32_t* replyLength, int32_t* status) {
  if (package == nullptr) return E_POINTER;
  if (m_protocol == nullptr) return E_FAIL;

  qo::vok::MemBufferOutputBuffer xml(0);
  HRESULT hr = S_OK;
  try {
    hr = qo::deploy::WritePackageToXML(package, m_targetVersion, xml);
  } catch (const qo::vok::exception::Exception&) {
    // A refused package (a character XML cannot carry) is the writer's
    // failure like any other, reported in status.
    hr = qo::deploy::ResultOfCurrentException();
  }
  if (hr != S_OK) {
    if (status != nullptr) *status = hr;
    return S_FALSE;
  }
  // Our own package lends its resource; any other hands out a copy.
  qo::vok::MallocBlock held;
  const u8* resourceBytes = nullptr;
  u32 resourceSize = 0;
  if (const CAssemblyPackage* own = CAssemblyPackage::Own(package)) {
    resourceBytes = own->resourceBytes();
    // A null pointer forces the size to 0, which keeps the later memcpy from reading through it.
    resourceSize = resourceBytes == nullptr ? 0 : own->resourceSize();
  } else {
    hr = package->GetResource(held.dataOut(), held.sizeOut());
    if (hr < 0) {
      if (status != nullptr) *status = 0;
      return hr;
    }
    resourceBytes = held.data();
    resourceSize = held.size();
  }

  const qo::vok::AutoBuffer& text = xml.buffer();
  const u32 xmlSize = static_cast<u32>(text.size());
  // Counts everything after the 24-byte header, the XML's 4-byte length included: 100 bytes of XML
  // and a 50-byte resource give 154, and a total of 178. A plain 32-bit sum could wrap and leave
  // the block too small for the copies below.
  const u32 remaining =
      (qo::vok::SafeInteger(kPayloadXmlOffset - kPayloadHeaderSize) + xmlSize + resourceSize)
          .value();
  const u32 total = (qo::vok::SafeInteger(remaining) + kPayloadHeaderSize).value();

  qo::vok::MallocBlock block(qo::vok::osdep::Malloc(total), total);
  u8* payload = block.data();
  if (payload == nullptr) {
    if (status != nullptr) *status = 0;
    return E_OUTOFMEMORY;
  }
  qo::vok::StoreBE32(payload + kPayloadKindOffset, requestKind);
  qo::vok::StoreGuidBE(payload + kPayloadTransactionOffset, transactionId);
  qo::vok::StoreBE32(payload + kPayloadRemainingOffset, remaining);
  qo::vok::StoreBE32(payload + kPayloadXmlSizeOffset, xmlSize);
  if (xmlSize != 0) std::memcpy(payload + kPayloadXmlOffset, text.data(), xmlSize);
  if (resourceSize != 0) {
    std::memcpy(payload + kPayloadXmlOffset + xmlSize, resourceBytes, resourceSize);
  }
  // The resource is in the payload now, so a fetched copy need not stay in memory through the
  // wait. resourceBytes must not be used from here on.
  held.reset();

  GUID handler = GUID_NULL;
  package->GetHandlerId(&handler);

  uint32_t protocolReplyLength = 0;
  uint8_t* protocolReply = nullptr;
  const HRESULT protocolResult = m_protocol->BlockingSend(handler, total, payload,
                                                         protocolReplyLength, protocolReply,
                                                         m_sendTimeout);
  block.reset();
  // Takes over the protocol's buffer so that it is released on every return; the caller therefore
  // gets a copy, never this pointer.
  const qo::vok::MallocBlock ownReply(protocolReply, protocolReplyLength);

  bool copyLost = false;
  if (protocolReply != nullptr) {
    if (reply != nullptr && replyLength != nullptr && protocolReplyLength != 0) {
      u8* copy = static_cast<u8*>(qo::vok::osdep::Malloc(protocolReplyLength));
      if (copy != nullptr) {
        std::memcpy(copy, protocolReply, protocolReplyLength);
        *reply = copy;
        *replyLength = protocolReplyLength;
      } else {
        *reply = nullptr;
        copyLost = true;
      }
    }
  }

  // Set even when the copy was lost, so a caller that gets E_OUTOFMEMORY can still tell how the
  // send itself ended.
  if (status != nullptr) *status = protocolResult;
  // A reply the caller asked for and cannot have is no success.
  if (copyLost) return E_OUTOFMEMORY;
  return protocolResult < 0 ? S_FALSE : S_OK;
}

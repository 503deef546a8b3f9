#include "qo/deploy/protocol/sender/OrvelDeploymentProtocol.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "orvel/qmstatic/vardata.h"
#include "qo/deploy/protocol/requests/ClientDeploymentConnectionRequest.h"
#include "qo/deploy/protocol/requests/HostAssemblyDeploymentRequest.h"
#include "qo/deploy/protocol/requests/PacketFactory.h"
#include "qo/deploy/protocol/sender/HostProtocolFactory.h"
#include "qo/deploy/protocol/sender/OrvelDeploymentProtocolState.h"
#include "qo/orvel/requests/ConnectionErrorException.h"
#include "qo/orvel/requests/StaticStatusWritable.h"
#include "qo/orvel/requests/netwriter/INetworkWriter.h"
#include "qo/orvel/requests/netwriter/NetworkRequestWriterManager.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/Exception.h"
#include "qo/vok/MallocBlock.h"
#include "qo/vok/osdep/AtomicCounter.h"
#include "qo/vok/osdep/CriticalSection.h"
#include "qo/vok/osdep/Thread.h"

namespace qo {
namespace deploy {
namespace protocol {
namespace sender {

vok::RelTime k_DEFAULT_TIMEOUT(static_cast<vok::i32>(30));
vok::SmartPtr<orvel::requests::netwriter::INetworkWriter> M_netWriterPtr;
vok::osdep::AtomicCounter M_refCount(0);
vok::osdep::CriticalSection M_lock;

namespace {

using orvel::requests::ConnectionErrorException;
using orvel::requests::ConnectionStatus;
using orvel::requests::IRequest;
using orvel::requests::IStatusReadable;

const HRESULT kConnectionFailed = VEXO_E_CONNECTION;
const HRESULT kTimedOut = VEXO_E_TIMEOUT;
const HRESULT kBadReply = VEXO_E_BAD_REPLY;
const HRESULT kNoResources = VEXO_E_NO_RESOURCES;
const HRESULT kReplyRefused = VEXO_E_NOT_SUPPORTED;
const HRESULT kNullArgument = VEXO_E_NULL_ARGUMENT;

// The target's format version: its number truncated toward zero. A number
// that no version can be (negative, beyond the unsigned range, not a
// number) gives 1, as an answer that is no number does, so that both ends
// agree on the XML form.
uint32_t FormatVersion(double d) {
  if (!(d >= 0.0 && d < 4294967296.0)) return 1u;
  return static_cast<uint32_t>(d);
}

// The reply packet's outcome; a reply is handed out only with a
// non-negative result. The bytes are the target's and are read, never
// changed: they may be shared with the request's status.
HRESULT ReadReply(const uint8_t* bytes, uint32_t size, uint32_t& replyLength, uint8_t*& reply) {
  if (size < kPacketHeaderSize) return kBadReply;
  uint8_t header[kPacketHeaderSize];
  std::memcpy(header, bytes, kPacketHeaderSize);
  PacketFactory::ToHostOrder(header);
  const HRESULT result = static_cast<HRESULT>(PacketFactory::GetField(header, kPacketOffsetResult));
  if (result < 0) return result;
  // The reply state is read as soon as it is there: a refusal needs no data.
  if (size < kPacketOffsetReplyState + 4) return kBadReply;
  if (vok::LoadBE32(bytes + kPacketOffsetReplyState) != 0) return kReplyRefused;
  if (size < kPacketOffsetReplyData) return kBadReply;
  const uint32_t n = vok::LoadBE32(bytes + kPacketOffsetReplyDataLength);
  if (n == 0) return result;
  if (n > size - kPacketOffsetReplyData) return kBadReply;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(n));
  if (block == nullptr) return kNoResources;
  std::memcpy(block, bytes + kPacketOffsetReplyData, n);
  replyLength = n;
  reply = block;
  return result;
}

}  // namespace

OrvelDeploymentProtocol::OrvelDeploymentProtocol(const vok::WChar* host)
    : host_(host != nullptr ? host : u""), orvelManager_(true, true, false, false) {
  vok::osdep::CriticalSectionLock hold(M_lock);
  if (!M_netWriterPtr) {
    orvel::requests::netwriter::NewNetworkRequestWriterManager(M_netWriterPtr, OrvelSessionPtr(),
                                                               true, false);
  }
  M_refCount.increment();
}

OrvelDeploymentProtocol::~OrvelDeploymentProtocol() {
  // The status readable goes before the writer it came from, and both before
  // the manager: a writer no one else holds then goes with the manager,
  // before the socket layer's registration that its socket needs.
  connectionStatus_.reset();
  writer_.reset();
  vok::osdep::CriticalSectionLock hold(M_lock);
  if (M_refCount.decrement() == 0) {
    vok::SmartPtr<orvel::requests::netwriter::INetworkWriter> last;
    last.swap(M_netWriterPtr);
    last.reset();
  }
}

HRESULT OrvelDeploymentProtocol::Connect(_GUID connection, uint32_t* value) {
  if (value == nullptr) return kNullArgument;
  if (!writer_) {
    writer_ = orvel::requests::netwriter::GetRequestWriter(host_, vok::WString(kServiceName));
  }
  if (!connectionStatus_ && writer_) {
    vok::SmartPtr<IRequest> request(
        new requests::ClientDeploymentConnectionRequest(vok::Guid(connection)));
    connectionStatus_ = writer_->write(request, orvel::requests::IRequestWritable::kFailRequest);
    try {
      WaitForStatus(*connectionStatus_, orvel::requests::kStatusConnectionEstablished,
                    k_DEFAULT_TIMEOUT);
      VarData returned;
      connectionStatus_->getReturnValue(returned);
      double number = 0.0;
      *value = returned.getDouble(number) ? FormatVersion(number) : 1u;
    } catch (const ConnectionErrorException&) {
      return kConnectionFailed;
    } catch (const vok::exception::Timeout&) {
      return kTimedOut;
    } catch (const vok::exception::Cancelled&) {
      return E_ABORT;
    }
  }
  return S_OK;
}

HRESULT OrvelDeploymentProtocol::Disconnect() {
  connectionStatus_.reset();
  writer_.reset();
  return S_OK;
}

HRESULT OrvelDeploymentProtocol::Send(_GUID, SendMonitor*, uint32_t, uint32_t, const uint8_t*,
                                      uint32_t) {
  return kConnectionFailed;
}

HRESULT OrvelDeploymentProtocol::BlockingSend(_GUID handler, uint32_t length, const uint8_t* data,
                                              uint32_t& replyLength, uint8_t*& reply,
                                              uint32_t timeoutSeconds) {
  // The header alone: the request serialises the caller's payload after it,
  // which outlives the request as the header does.
  PacketFactory* factory = PacketFactory::Instance();
  uint8_t* packet = factory != nullptr && length <= 0xFFFFFFFFu - kPacketHeaderSize
                        ? factory->CreatePacket(0)
                        : nullptr;
  if (packet == nullptr) return kNoResources;
  const vok::MallocBlock header(packet, kPacketHeaderSize);
  if (length != 0 && data == nullptr) return kNullArgument;
  PacketFactory::SetField(packet, kPacketOffsetTotalLength, kPacketHeaderSize + length);
  PacketFactory::SetField(packet, kPacketOffsetPayloadLength, length);
  PacketFactory::SetHandler(packet, handler);
  if (!writer_) return S_OK;

  HRESULT result = S_OK;
  // The sink outlives the request, which outlives its status readable; all
  // go before the packet, so that the writer can no longer reach it.
  orvel::requests::StaticStatusWritable sink;
  vok::SmartPtr<IRequest> request(new requests::HostAssemblyDeploymentRequest(
      1, vok::SmartPtr<orvel::requests::IStatusWritable>(&sink), packet, data));
  vok::SmartPtr<IStatusReadable> status =
      writer_->write(request, orvel::requests::IRequestWritable::kFailRequest);
  try {
    WaitForStatus(*status, orvel::requests::kStatusFinished,
                  vok::RelTime(vok::RelTime::Fixed(static_cast<vok::u32>(timeoutSeconds))));
    VarData returned;
    status->getReturnValue(returned);
    returned.checkType(VAR_RAW);
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (returned.getRawBytes(bytes, size) != 0 && bytes != nullptr && size != 0) {
      result = ReadReply(bytes, size, replyLength, reply);
    }
  } catch (const TypeErrorException&) {
    result = kBadReply;
  } catch (const ConnectionErrorException&) {
    result = kConnectionFailed;
  } catch (const vok::exception::Timeout&) {
    result = kTimedOut;
  } catch (const vok::exception::Cancelled&) {
    result = E_ABORT;
  }
  status.reset();
  request.reset();
  return result;
}

HRESULT OrvelDeploymentProtocol::BlockingSend(_GUID, uint32_t, const uint8_t*, uint32_t,
                                              const uint8_t*, uint32_t&, uint8_t*&, uint32_t) {
  return S_OK;
}

HRESULT OrvelDeploymentProtocol::SetDeployDialog(IuxDeployDialogSite*) { return S_OK; }

vok::RelTime OrvelDeploymentProtocol::WaitForStatus(const IStatusReadable& status,
                                                    ConnectionStatus wanted,
                                                    const vok::RelTime& timeout) {
  const vok::u32 k_WAIT_CHUNK = 10;
  vok::i64 waitedMs = 0;
  vok::RelTime waited(static_cast<vok::i32>(0));
  for (;;) {
    ConnectionStatus value = orvel::requests::kStatusUnknown;
    vok::u32 code = 0;
    vok::WString message;
    status.getStatus(value, code, message);
    if (value == orvel::requests::kStatusFinished && static_cast<vok::i32>(code) < 0) {
      vok::exception::Throw<ConnectionErrorException>(kFile, kLineRequestFailed,
                                                      static_cast<vok::i32>(code));
    }
    if (value == wanted) return waited;
    vok::u32 step = k_WAIT_CHUNK;
    if (!timeout.isNegative()) {
      const int64_t remaining = nQOZK100::toUnitCount(
          timeout - waited, nQOZK100::kTimeUnitMilliseconds, nQOZK100::kRoundToNearestEven);
      if (remaining < 1) vok::exception::Throw<vok::exception::Timeout>(kFile, kLineTimeout);
      if (remaining < static_cast<int64_t>(step)) step = static_cast<vok::u32>(remaining);
    }
    vok::osdep::Sleep(step);
    waitedMs += step;
    vok::RelTime::Fixed::Divide(waited, vok::RelTime::Fixed(static_cast<int64_t>(waitedMs)),
                                vok::RelTime::Fixed(static_cast<vok::i32>(1000)), nullptr);
  }
}

IHostProtocol* CreateModuleHostProtocol(const vok::WChar* host) {
  return new OrvelDeploymentProtocol(host);
}

void DestroyModuleHostProtocol(IHostProtocol* protocol) { delete protocol; }

}  // namespace sender
}  // namespace protocol
}  // namespace deploy
}  // namespace qo

// The client end of the request protocol towards one service on one peer.
// Callers' tasks only write requests; the polling task drives everything
// else through process(): it follows the socket's state, tells it to the
// live requests, sends what is queued while connected and merges the
// statuses the peer sends back. Every member is guarded by the transport
// lock given at construction.
#pragma once

#include <deque>
#include <map>
#include <utility>

#include "platform/orvel/OrvelLibrary.h"
#include "qo/orvel/requests/ConnectionStatus.h"
#include "qo/orvel/requests/IRequest.h"
#include "qo/orvel/requests/IRequestWritable.h"
#include "qo/orvel/requests/IStatusReadable.h"
#include "qo/orvel/requests/StatusBlock.h"
#include "qo/orvel/requests/netmessages/ReleasedIdsMessage.h"
#include "qo/orvel/requests/netwriter/NetworkStatusReader.h"
#include "qo/orvelXT/compat/BufferingSocketOwner.h"
#include "qo/orvelXT/compat/IClientSocket.h"
#include "qo/vok/AutoBuffer.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/osdep/CriticalSection.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netwriter {

class NetworkRequestWriter
    : public vok::RefCountedImplementation<IRequestWritable, vok::RefCountedThreadSafePolicy>,
      public RequestReleaser {
 public:
  static constexpr const char* kFile = "qo/orvel/requests/netwriter/NetworkRequestWriter";
  static const vok::u32 kLineNoSocket = 70;
  static const vok::u32 kLineOutOfMemory = 324;
  static const vok::u32 kLineSerializeFailed = 330;
  // Consecutive idle polls after which process() asks to be retired.
  static const vok::u32 kIdleLimit = 60000;
  // The codes of requests that could not be serialised.
  static const vok::u32 kCodeOutOfMemory = 0x8000001Eu;
  static const vok::u32 kCodeSerializeFailed = 0xC00000C9u;

  // The socket to (host, service) of class "QO_REQUEST_PROCESSOR";
  // InvalidArgument (file and line above) when it cannot be made.
  NetworkRequestWriter(vok::osdep::CriticalSection* lock, const vok::WString& host,
                       const vok::WString& service, const OrvelSessionPtr& session,
                       bool classicAllowed);
  ~NetworkRequestWriter() override;

  // Queues the request under a fresh id; on a caller's task.
  vok::SmartPtr<IStatusReadable> write(vok::SmartPtr<IRequest> request,
                                       OnDisconnect onDisconnect) override;

  // One poll, with the lock held; false when the writer is to be retired.
  bool process();

  // With the lock held, by a reader whose caller gave it up.
  void releaseRequest(NetworkStatusReader* reader) override;

  // Observations for the manager and tests, with the lock held.
  vok::u32 getReferenceCount() const { return referenceCount(); }
  vok::u32 queuedCount() const { return static_cast<vok::u32>(requestQueue_.size()); }
  vok::u32 readerCount() const { return static_cast<vok::u32>(readers_.size()); }
  vok::u32 releasedIdCount() const { return releasedIds_.ids().size(); }
  vok::u32 idleCount() const { return idleCount_; }
  bool isFlushed() const { return flushed_; }
  ConnectionStatus connectionStatus() const { return connectionStatus_; }
  vok::u32 connectionCode() const { return connectionCode_; }
  const vok::WString& host() const { return host_; }

 private:
  typedef std::pair<vok::SmartPtr<IRequest>, vok::u64> QueueEntry;

  void pollConnection();
  // Throws away every buffer received and not yet read.
  void dropReceived();
  bool updateIdleCount();
  void sendReleasedIds();
  void sendQueuedRequests();
  vok::u8* prepareSendBuffer(vok::u32 n);
  void transmit();
  void flush();
  void readMessage();
  void readStatusMessage(const vok::u8*& cursor, const vok::u8* end);
  // The request of id, when live, ends: its status from the peer could not
  // be read.
  void failUnreadable(vok::u64 id);

  vok::osdep::CriticalSection* lock_;
  vok::WString host_;
  OrvelSessionPtr session_;
  std::deque<QueueEntry> requestQueue_;
  std::map<vok::u64, vok::SmartPtr<NetworkStatusReader>> readers_;
  vok::SmartPtr<orvelXT::compat::BufferingSocketOwner> socketOwner_;
  vok::SmartPtr<orvelXT::compat::IClientSocketNoBlock> socket_;
  ConnectionStatus connectionStatus_;
  vok::u32 connectionCode_;
  vok::u32 socketChangeCount_;
  vok::u64 entryId_;
  StatusBlock entryBlock_;
  netmessages::ReleasedIdsMessage releasedIds_;
  bool flushed_;
  vok::AutoBuffer sendBuffer_;
  vok::AutoBuffer receiveBuffer_;
  vok::u32 idleCount_;
};

}  // namespace netwriter
}  // namespace requests
}  // namespace orvel
}  // namespace qo

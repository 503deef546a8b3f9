/*
 * Carries requests to one host over a non-blocking socket and routes the statuses that come back
 * to their readers. write queues a request and files its reader by id; each process pass polls the
 * connection, sends released ids, then queued requests, and reads what arrived. A reader that
 * still has its request is waiting in the queue; one without it counts as taken for sending, which
 * decides who fails with the connection and whether the peer must hear of a release. flushed_
 * holds back both senders while earlier bytes are pending.
 */
#include "qo/orvel/requests/netwriter/NetworkRequestWriter.h"

#include <exception>
#include <new>

#include "platform/orvel/ServiceInfo.h"
#include "qo/orvel/requests/ConnectionErrorException.h"
#include "qo/orvel/requests/netmessages/Preamble.h"
#include "qo/orvel/requests/netmessages/RequestId.h"
#include "qo/orvel/requests/netmessages/RequestMessage.h"
#include "qo/orvel/requests/netmessages/StatusEntry.h"
#include "qo/orvelXT/compat/ConvertOrvelXTStatus.h"
#include "qo/orvelXT/compat/SocketCodes.h"
#include "qo/vok/Exception.h"
#include "qo/vok/ReportUnexpectedException.h"
#include "qo/vok/Serialize.h"
#include "qo/vok/StatusChain.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netwriter {

namespace {

const vok::WString kServiceClass(u"QO_REQUEST_PROCESSOR");

// Run before a call that reports through the chain, so that a code left by an earlier call is not
// read as its result; dropReceived reuses one chain this way.
void Preset(vok::StatusChain& status) { status.code = vok::StatusChain::kInitialCode; }

}  // namespace

NetworkRequestWriter::NetworkRequestWriter(vok::osdep::CriticalSection* lock,
                                           const vok::WString& host, const vok::WString& service,
                                           const OrvelSessionPtr& session, bool classicAllowed)
    : lock_(lock),
      host_(host),
      session_(session),
      connectionStatus_(static_cast<ConnectionStatus>(0)),
      connectionCode_(0),
      socketChangeCount_(0),
      entryId_(0),
      flushed_(true),
      idleCount_(0) {
  socketOwner_ = new orvelXT::compat::BufferingSocketOwner(lock_);
  orvelXT::ServiceInfo info(host_, service, kServiceClass);
  vok::StatusChain status;
  Preset(status);
  socket_ = orvelXT::compat::NewClientSocketNoBlock(info, session_, socketOwner_.get(),
                                                    classicAllowed, status);
  // A success code without a socket is refused too: pollConnection, transmit and flush use socket_
  // untested.
  if (status.code < 0 || !socket_)
    vok::exception::Throw<vok::exception::InvalidArgument>(kFile, kLineNoSocket);
}

NetworkRequestWriter::~NetworkRequestWriter() {
  {
    // Readers that callers still hold must not call back into this writer.
    vok::osdep::CriticalSectionLock hold(*lock_);
    for (auto& entry : readers_) entry.second->detachWriter();
    readers_.clear();
  }
  if (socket_) {
    vok::StatusChain status;
    Preset(status);
    socket_->disconnect(status);
    socket_.reset();
  }
}

vok::SmartPtr<IStatusReadable> NetworkRequestWriter::write(vok::SmartPtr<IRequest> request,
                                                           OnDisconnect onDisconnect) {
  vok::osdep::CriticalSectionLock hold(*lock_);
  const vok::u64 id = netmessages::NewRequestId();
  if (readers_.find(id) != readers_.end()) {
    // The live request of that id would lose its statuses to this one. The
    // refused reader knows no writer, so giving it up touches nothing here.
    vok::SmartPtr<NetworkStatusReader> refused(
        new NetworkStatusReader(lock_, nullptr, request, id, onDisconnect));
    refused->setStatus(kStatusFinished, kCodeRequestFailed, vok::WString());
    return refused->getStatusReadable();
  }
  vok::SmartPtr<NetworkStatusReader> reader(
      new NetworkStatusReader(lock_, this, request, id, onDisconnect));
  readers_[id] = reader;
  requestQueue_.push_back(QueueEntry(request, id));
  // Read as signed, codes from 0x80000000 up are failures. A kFailRequest request then ends at
  // once; others start with the connection's present status and wait.
  if (onDisconnect == kFailRequest && static_cast<vok::i32>(connectionCode_) < 0) {
    reader->setStatus(kStatusFinished, kCodeConnectionLost, vok::WString());
  } else {
    reader->setStatus(connectionStatus_, connectionCode_, vok::WString());
  }
  return reader->getStatusReadable();
}

bool NetworkRequestWriter::process() {
  // First, so that the idle test and the sends below go by this pass's connection state.
  pollConnection();
  if (updateIdleCount()) return false;
  if (connectionStatus_ == kStatusConnected) {
    sendReleasedIds();
    sendQueuedRequests();
    // Retries what an earlier pass left pending; the senders above have skipped themselves until
    // this succeeds.
    if (!flushed_) flush();
    vok::StatusChain status;
    Preset(status);
    // At most one received buffer is taken in a pass.
    socketOwner_->takeReceived(receiveBuffer_, status);
    if (status.code >= 0) readMessage();
  }
  return true;
}

void NetworkRequestWriter::dropReceived() {
  vok::AutoBuffer stale;
  vok::StatusChain taken;
  for (;;) {
    Preset(taken);
    socketOwner_->takeReceived(stale, taken);
    if (taken.code < 0) return;
  }
}

void NetworkRequestWriter::pollConnection() {
  vok::StatusChain stateStatus;
  vok::StatusChain status;
  Preset(stateStatus);
  Preset(status);
  // Saved now, because the calls below overwrite the members they are compared with.
  const ConnectionStatus previousStatus = connectionStatus_;
  const vok::u32 previousChangeCount = socketChangeCount_;
  vok::u32 state = 0;
  socket_->getStatus(state, stateStatus, socketChangeCount_, status);
  vok::u32 converted = 0;
  orvelXT::compat::ConvertOrvelXTStatusToOrvelStatus(state, stateStatus, converted,
                                                     connectionCode_);
  connectionStatus_ = static_cast<ConnectionStatus>(converted);
  // With the same count the readers are left alone, though status and code are already updated.
  // With a new count, a previous kStatusConnected means a lost connection, even if the new status
  // is connected again.
  if (socketChangeCount_ == previousChangeCount) return;

  const bool wasConnected = previousStatus == kStatusConnected;
  // What the lost connection's peer sent is over with it: its statuses
  // would reopen requests that end here, and no later peer knows their ids.
  if (wasConnected) dropReceived();
  // Not advancing counts as failing: from status value 2, a new 2 or 1 is a failure, a 3 is not
  // unless the code is negative.
  const bool attemptFailed =
      previousStatus != kStatusConnected &&
      (static_cast<vok::i32>(connectionCode_) < 0 ||
       static_cast<vok::i32>(connectionStatus_) <= static_cast<vok::i32>(previousStatus));
  for (auto& entry : readers_) {
    NetworkStatusReader& reader = *entry.second;
    // This needs a failed attempt: a request still queued when an established connection is lost
    // waits for the next one.
    if (reader.getOnDisconnect() == kFailRequest && attemptFailed) {
      reader.setStatus(kStatusFinished, kCodeConnectionLost, vok::WString());
    }
    // Already taken for sending, so no answer can come over another connection; it ends whatever
    // its setting for disconnects.
    if (!reader.getRequest() && (attemptFailed || wasConnected)) {
      reader.setStatus(kStatusFinished, kCodeConnectionLost, vok::WString());
    }
    // A finished reader is not given the connection's status, which would make it look open again.
    if (reader.getStatusBlock().status != kStatusFinished) {
      reader.setStatus(connectionStatus_, connectionCode_, vok::WString());
    }
  }
}

bool NetworkRequestWriter::updateIdleCount() {
  const bool idle =
      referenceCount() == 1 && requestQueue_.empty() && readers_.empty() && releasedIds_.isEmpty();
  if (!idle) {
    // The idle passes must follow one another: with a limit of 3, two idle passes and a busy one
    // start again from 0.
    idleCount_ = 0;
    return false;
  }
  ++idleCount_;
  return idleCount_ >= kIdleLimit;
}

void NetworkRequestWriter::sendReleasedIds() {
  // The ids stay collected for a later pass.
  if (!flushed_) return;
  if (!releasedIds_.isEmpty()) {
    const vok::u32 size = releasedIds_.serializationSize();
    vok::u8* cursor = prepareSendBuffer(size);
    // The end is worked out before the call, so it stays put while serialize moves the cursor.
    releasedIds_.serialize(cursor, cursor + size);
    transmit();
  }
  // Cleared whether or not the send worked: transmit reports nothing back, and the peer of another
  // connection would not know these ids.
  releasedIds_.clear();
}

void NetworkRequestWriter::sendQueuedRequests() {
  // flushed_ is tested each round because transmit changes it: the first send that leaves bytes
  // pending stops the loop, and the rest stay queued.
  while (flushed_ && !requestQueue_.empty()) {
    netmessages::RequestMessage message(requestQueue_.front().first, requestQueue_.front().second);
    requestQueue_.pop_front();
    auto found = readers_.find(message.getId());
    if (found == readers_.end()) continue;
    NetworkStatusReader& reader = *found->second;
    // Before serializing and sending, so that a failed send finds this reader among those already
    // taken and ends it too.
    reader.dropRequest();
    // A failure in here ends this request alone, as nothing of it has been transmitted. The
    // bad_alloc handler must stand before that of its base, std::exception.
    try {
      const vok::u32 size = message.serializationSize();
      vok::u8* cursor = prepareSendBuffer(size);
      message.serialize(cursor, cursor + size);
    } catch (const ConnectionErrorException& e) {
      reader.setStatus(kStatusFinished, static_cast<vok::u32>(e.getCode()), vok::WString());
      continue;
    } catch (const std::bad_alloc& e) {
      vok::exception::ReportUnexpectedException(&e, kFile, kLineOutOfMemory);
      reader.setStatus(kStatusFinished, kCodeOutOfMemory, vok::WString());
      continue;
    } catch (const std::exception& e) {
      vok::exception::ReportUnexpectedException(&e, kFile, kLineSerializeFailed);
      reader.setStatus(kStatusFinished, kCodeSerializeFailed, vok::WString());
      continue;
    }
    transmit();
  }
}

vok::u8* NetworkRequestWriter::prepareSendBuffer(vok::u32 n) {
  // Both senders share this buffer, so the pointer returned holds only until the next call.
  sendBuffer_.clear();
  sendBuffer_.grow(n);
  return sendBuffer_.data();
}

void NetworkRequestWriter::transmit() {
  vok::StatusChain status;
  Preset(status);
  socket_->sendNoBlock(sendBuffer_, status);
  if (status.code >= 0) {
    // Sets flushed_, by which the callers know whether they may send more.
    flush();
    return;
  }
  // The bytes did not go, and the connection cannot be trusted with those
  // sent before: no status will come for what was taken for sending.
  pollConnection();
  vok::u32 ignored = 0;
  vok::u32 code = 0;
  // Run with a failed state to turn the send's own status into a code; the converted status is not
  // needed, since the readers end as finished.
  orvelXT::compat::ConvertOrvelXTStatusToOrvelStatus(orvelXT::compat::kStateFailed, status, ignored, code);
  for (auto& entry : readers_) {
    NetworkStatusReader& reader = *entry.second;
    // Requests still in the queue keep their readers open and can go out later.
    if (!reader.getRequest() && reader.getStatusBlock().status != kStatusFinished) {
      reader.setStatus(kStatusFinished, code, vok::WString());
    }
  }
  // As after a failed flush: nothing more goes out until a flush succeeds.
  flushed_ = false;
}

void NetworkRequestWriter::flush() {
  vok::StatusChain status;
  Preset(status);
  vok::i32 remaining = 0;
  socket_->flushBuffer(remaining, status);
  if (status.code < 0) {
    pollConnection();
    flushed_ = false;
  } else {
    // With 300 bytes remaining the senders hold back until a later flush reports 0.
    flushed_ = remaining == 0;
  }
}

void NetworkRequestWriter::readMessage() {
  const vok::u8* cursor = receiveBuffer_.data();
  const vok::u8* end = cursor + receiveBuffer_.size();
  try {
    netmessages::Preamble preamble;
    preamble.deserialize(cursor, end);
    // A message of another type is dropped unread.
    if (preamble.type == netmessages::kMessageStatuses) readStatusMessage(cursor, end);
  } catch (const vok::exception::DeserializationError&) {
    // The rest of a malformed buffer is dropped; what merged before stays.
  }
}

void NetworkRequestWriter::readStatusMessage(const vok::u8*& cursor, const vok::u8* end) {
  vok::u32 count = 0;
  vok::Deserialize(count, cursor, end);
  netmessages::StatusEntry entry(entryId_, entryBlock_);
  // A count higher than the entries present ends with the throw of the first entry that runs past
  // the end.
  for (vok::u32 i = 0; i < count; ++i) {
    entryBlock_.fieldMask = 0;
    bool readable = false;
    try {
      readable = entry.deserialize(cursor, end);
    } catch (const vok::exception::DeserializationError&) {
      // The rest of the buffer cannot be found, but the request this entry
      // answers need not wait for its time-out.
      if (entry.idRead()) failUnreadable(entryId_);
      throw;
    }
    if (!readable) {
      // The cursor already stands behind the bad block, so the next entry can still be read.
      failUnreadable(entryId_);
      continue;
    }
    auto found = readers_.find(entryId_);
    // Without a reader the request has been given up, and its status is dropped.
    if (found != readers_.end()) found->second->mergeStatus(entryBlock_);
  }
}

void NetworkRequestWriter::failUnreadable(vok::u64 id) {
  auto found = readers_.find(id);
  if (found != readers_.end())
    found->second->setStatus(kStatusFinished, kCodeRequestFailed, vok::WString());
}

void NetworkRequestWriter::releaseRequest(NetworkStatusReader* reader) {
  // Id and state are read before the erase, which may drop the last reference to the reader.
  const vok::u64 id = reader->getId();
  const bool taken = !reader->getRequest();
  readers_.erase(id);
  if (taken) {
    // The peer may know this id, so it goes out with the next released-ids message.
    releasedIds_.ids().push_back(id);
    return;
  }
  // Never sent, so taking it off the queue is enough and the peer hears nothing. Live ids are
  // unique, so the search stops at the first match, and the iterator is not used after the erase.
  for (auto it = requestQueue_.begin(); it != requestQueue_.end(); ++it) {
    if (it->second == id) {
      requestQueue_.erase(it);
      break;
    }
  }
}

}  // namespace netwriter
}  // namespace requests
}  // namespace orvel
}  // namespace qo

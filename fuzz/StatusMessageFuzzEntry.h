// Messages of the request processor, as a network request writer receives
// them: arbitrary bytes arrive through the next-generation core's test double
// on a connected writer with live requests, and the writer polls them in.
// The same bytes are also read with the message pieces on their own. Shared
// by the libFuzzer target and the corpus replay test; returns false when a
// property that must hold for any input is broken.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <string>
#include <vector>

#include "qo/orvel/requests/BaseRequest.h"
#include "qo/orvel/requests/StatusBlock.h"
#include "qo/orvel/requests/netmessages/Preamble.h"
#include "qo/orvel/requests/netmessages/StatusEntry.h"
#include "qo/orvel/requests/netwriter/NetworkRequestWriter.h"
#include "qo/orvel/requests/netwriter/NetworkRequestWriterManager.h"
#include "qo/orvelXT/compat/CoreDouble.h"
#include "qo/orvelXT/compat/SocketTestSupport.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/Exception.h"
#include "qo/vok/Serialize.h"
#include "qo/vok/SmartPtr.h"

namespace statusfuzz {

using qo::orvel::requests::ConnectionStatus;
using qo::orvel::requests::IRequest;
using qo::orvel::requests::IStatusReadable;
using qo::orvel::requests::StatusBlock;
using qo::orvel::requests::netwriter::INetworkWriter;
using qo::orvel::requests::netwriter::NetworkRequestWriter;
using qo::orvel::requests::netwriter::NetworkRequestWriterManager;
using qo::vok::SmartPtr;
using qo::vok::u16;
using qo::vok::u32;
using qo::vok::u64;
using qo::vok::u8;
using qo::vok::WString;

constexpr _GUID kFuzzType = {0x0F0F0F0Fu, 0x1234u, 0x5678u, {1, 2, 3, 4, 5, 6, 7, 8}};

class EmptyRequest : public qo::orvel::requests::BaseRequest {
 public:
  EmptyRequest() : BaseRequest(1, nullptr) {}
  _GUID getRequestType() const override { return kFuzzType; }
  u32 process() override { return 0; }
};

// ---------------------------------------------------------------------------
// The pieces on their own: a preamble, then, for type 2, the entries.

inline bool SameBlock(const StatusBlock& a, const StatusBlock& b) {
  return a.status == b.status && a.code == b.code && a.message == b.message &&
         a.progressText1 == b.progressText1 && a.progressNumber1 == b.progressNumber1 &&
         a.progressNumber2 == b.progressNumber2 && a.progressText2 == b.progressText2 &&
         a.progressNumber3 == b.progressNumber3 && a.progressNumber4 == b.progressNumber4 &&
         a.returnValue.getType() == b.returnValue.getType();
}

// Merging takes exactly the received mask's fields and keeps the others.
inline bool MergeKeepsItsRule(const StatusBlock& received) {
  StatusBlock stored;
  stored.fieldMask = StatusBlock::kMessage;
  stored.status = static_cast<ConnectionStatus>(77);
  stored.code = 0x12345678u;
  stored.message = WString(u"stored");
  stored.progressNumber4 = 99;
  StatusBlock before;
  before.status = stored.status;
  before.code = stored.code;
  before.message = stored.message;
  before.progressNumber4 = stored.progressNumber4;
  StatusBlock scratch;
  scratch.fieldMask = received.fieldMask;
  scratch.status = received.status;
  scratch.code = received.code;
  scratch.message = received.message;
  scratch.progressNumber4 = received.progressNumber4;
  stored.merge(scratch);
  const u16 mask = received.fieldMask;
  if (stored.fieldMask != (mask | StatusBlock::kMessage)) return false;
  const StatusBlock& status = (mask & StatusBlock::kStatus) ? received : before;
  const StatusBlock& code = (mask & StatusBlock::kCode) ? received : before;
  const StatusBlock& message = (mask & StatusBlock::kMessage) ? received : before;
  const StatusBlock& number4 = (mask & StatusBlock::kProgressNumber4) ? received : before;
  return stored.status == status.status && stored.code == code.code &&
         stored.message == message.message && stored.progressNumber4 == number4.progressNumber4;
}

inline bool PiecesAgree(const u8* data, size_t size) {
  const u8* end = data + size;
  const u8* cursor = data;
  try {
    qo::orvel::requests::netmessages::Preamble preamble;
    preamble.deserialize(cursor, end);
    if (cursor != data + 8 || preamble.length > size) return false;
    if (preamble.type != qo::orvel::requests::netmessages::kMessageStatuses) return true;
    u32 count = 0;
    qo::vok::Deserialize(count, cursor, end);
    for (u32 i = 0; i < count; ++i) {
      u64 id = 0;
      StatusBlock block;
      qo::orvel::requests::netmessages::StatusEntry entry(id, block);
      const u8* start = cursor;
      entry.deserialize(cursor, end);
      // An entry ends after its block, as the block's own length says.
      if (cursor <= start || cursor > end) return false;
      if (cursor != start + 16 + qo::vok::LoadLE32(start + 16)) return false;
      StatusBlock again;
      const u8* c = start + 16;
      again.deserialize(c, end);
      if (c != cursor || again.fieldMask != block.fieldMask || !SameBlock(again, block)) return false;
      if (!MergeKeepsItsRule(block)) return false;
    }
  } catch (const qo::vok::exception::DeserializationError&) {
    // Malformed: refused, as every reader of the pieces expects.
  }
  return true;
}

// ---------------------------------------------------------------------------
// The writer's receive path.

// Entry ids are taken modulo one more than the live requests: each remainder
// below that count stands for one live request, the last for an id nobody
// holds. So recorded exchanges and mutated bytes both reach live readers.
inline void MapEntryIds(std::string& bytes, const std::vector<u64>& live) {
  u8* p = reinterpret_cast<u8*>(&bytes[0]);
  const size_t size = bytes.size();
  if (size < 12 || qo::vok::LoadLE16(p + 4) != 2) return;
  const u32 count = qo::vok::LoadLE32(p + 8);
  size_t at = 12;
  for (u32 i = 0; i < count && at + 20 <= size; ++i) {
    const u64 id = qo::vok::LoadLE64(p + at + 8);
    const u64 pick = id % (live.size() + 1);
    if (pick < live.size()) qo::vok::StoreLE64(p + at + 8, live[pick]);
    const u32 blockLength = qo::vok::LoadLE32(p + at + 16);
    if (blockLength == 0) break;
    at += 16 + static_cast<size_t>(blockLength);
  }
}

// A writer of a manager without polling task, connected over the core's
// double to "peer"; the harness polls.
class Harness {
 public:
  static const size_t kLive = 3;

  Harness() {
    core_ = new socket_test::CoreDouble;
    core_->setReady("peer", true);
    core_->setLookup("peer", 2, 0, 0x0A000002u, 4000);
    qo::orvel::requests::netwriter::NewNetworkRequestWriterManager(managerRef_, OrvelSessionPtr(),
                                                                   false, false);
    manager_ = static_cast<NetworkRequestWriterManager*>(managerRef_.get());
    writer_ = manager_->findOrCreateWriter(WString(u"peer"),
                                           WString(u"VEXO_OrvelRequestProcessor"));
    ok_ = socket_test::waitUntil([&] {
      manager_->process();
      return connection() == 3;
    });
    if (!ok_) return;
    socket_ = core_->socket(core_->socketCount() - 1);
    socket_->state(5, 0);
    manager_->process();
    ok_ = connection() == 4;
  }
  ~Harness() {
    writer_.reset();
    manager_ = nullptr;
    managerRef_.reset();
    core_.reset();
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  bool ok() const { return ok_; }

  bool run(const u8* data, size_t size) {
    if (!ok_) return false;
    if (size > 0x10000) return true;
    std::vector<SmartPtr<IStatusReadable>> readables;
    for (size_t i = 0; i < kLive; ++i) readables.push_back(write());
    const std::vector<u64> live = sentIds();
    if (live.size() != kLive) return false;

    std::string bytes;
    if (size != 0) bytes.assign(reinterpret_cast<const char*>(data), size);
    MapEntryIds(bytes, live);
    socket_->receive(0xDD, bytes);
    manager_->process();
    for (const SmartPtr<IStatusReadable>& r : readables) {
      ConnectionStatus status = qo::orvel::requests::kStatusUnknown;
      u32 code = 0;
      WString message, text1, text2;
      r->getStatus(status, code, message);
      u32 n1 = 0, n2 = 0, n3 = 0, n4 = 0;
      r->getProgress(text1, n1, n2, text2, n3, n4);
      VarData value;
      r->getReturnValue(value);
      (void)value.toDouble();
      (void)value.size();
    }
    if (connection() != 4) return false;

    // Whatever came before, the writer still reads the next message.
    SmartPtr<IStatusReadable> probe = write();
    const std::vector<u64> probeId = sentIds();
    if (probeId.size() != 1) return false;
    socket_->receive(0xDD, FinishedMessage(probeId[0]));
    manager_->process();
    ConnectionStatus status = qo::orvel::requests::kStatusUnknown;
    u32 code = 1;
    WString message;
    probe->getStatus(status, code, message);
    if (status != qo::orvel::requests::kStatusFinished || code != 0) return false;

    // Giving them up sends their ids back; the writer forgets them all.
    probe.reset();
    readables.clear();
    manager_->process();
    sentIds();
    qo::vok::osdep::CriticalSectionLock hold(NetworkRequestWriterManager::g_TheCriticalSection);
    return writer_->readerCount() == 0 && writer_->queuedCount() == 0 &&
           writer_->releasedIdCount() == 0;
  }

 private:
  u32 connection() {
    qo::vok::osdep::CriticalSectionLock hold(NetworkRequestWriterManager::g_TheCriticalSection);
    return writer_->connectionStatus();
  }

  SmartPtr<IStatusReadable> write() {
    return writer_->write(SmartPtr<IRequest>(new EmptyRequest),
                          qo::orvel::requests::IRequestWritable::kFailRequest);
  }

  // Polls once and takes what the writer sent since the last call: the ids
  // of its requests, in order.
  std::vector<u64> sentIds() {
    manager_->process();
    std::vector<socket_test::SentDouble> sent;
    {
      std::lock_guard<std::mutex> guard(socket_->lock);
      sent.swap(socket_->sent);
    }
    std::vector<u64> ids;
    for (const socket_test::SentDouble& s : sent) {
      const u8* p = reinterpret_cast<const u8*>(s.data.data());
      if (s.data.size() >= 36 && qo::vok::LoadLE16(p + 4) == 4) ids.push_back(qo::vok::LoadLE64(p + 8));
    }
    return ids;
  }

  // A type-2 message: request id finished with code 0.
  static std::string FinishedMessage(u64 id) {
    u8 m[42] = {};
    qo::vok::StoreLE32(m, sizeof m);
    qo::vok::StoreLE16(m + 4, 2);
    qo::vok::StoreLE32(m + 8, 1);
    qo::vok::StoreLE32(m + 12, 30);
    qo::vok::StoreLE16(m + 16, 2);
    qo::vok::StoreLE64(m + 20, id);
    qo::vok::StoreLE32(m + 28, 14);
    qo::vok::StoreLE16(m + 32, StatusBlock::kStatus | StatusBlock::kCode);
    qo::vok::StoreLE32(m + 34, qo::orvel::requests::kStatusFinished);
    qo::vok::StoreLE32(m + 38, 0);
    return std::string(reinterpret_cast<const char*>(m), sizeof m);
  }

  socket_test::ControllerRoot root_;
  SmartPtr<socket_test::CoreDouble> core_;
  SmartPtr<INetworkWriter> managerRef_;
  NetworkRequestWriterManager* manager_ = nullptr;
  SmartPtr<NetworkRequestWriter> writer_;
  socket_test::XTSocketDouble* socket_ = nullptr;
  bool ok_ = false;
};

inline bool StatusMessageFuzzOne(Harness& harness, const u8* data, size_t size) {
  return PiecesAgree(data, size) && harness.run(data, size);
}

}  // namespace statusfuzz

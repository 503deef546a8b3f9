// The far end of the request protocol for the transport tests: the
// next-generation core's test double carries the bytes, these helpers read
// what the writer sent and build what the request processor answers.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/WireBytes.h"
#include "qo/orvel/requests/netwriter/NetworkRequestWriterManager.h"
#include "qo/orvelXT/compat/CoreDouble.h"
#include "qo/orvelXT/compat/SocketTestSupport.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/Guid.h"
#include "qo/vok/SmartPtr.h"

namespace transport_test {

using qo::vok::i32;
using qo::vok::u16;
using qo::vok::u32;
using qo::vok::u64;
using qo::vok::u8;
using socket_test::CoreDouble;
using socket_test::XTSocketDouble;
using testing_support::WireBytes;

const char* const kPeer = "peer";
const qo::vok::WString kPeerHost(u"peer");
const qo::vok::WString kService(u"VEXO_OrvelRequestProcessor");

// A core that finds the peer's service at once over the next-generation
// protocol.
inline qo::vok::SmartPtr<CoreDouble> PeerCore() {
  qo::vok::SmartPtr<CoreDouble> core(new CoreDouble);
  core->setReady(kPeer, true);
  core->setLookup(kPeer, 2, 0, 0x0A000002u, 4000);
  return core;
}

// A message the writer sent: the preamble, and for type 4 the request.
struct SentMessage {
  u32 length = 0;
  u16 type = 0;
  u64 id = 0;
  _GUID requestType{};
  u32 bodySize = 0;
  std::string body;
  std::vector<u64> releasedIds;  // type 1
};

inline bool ParseMessage(const std::string& bytes, SentMessage& out) {
  const u8* p = reinterpret_cast<const u8*>(bytes.data());
  if (bytes.size() < 8) return false;
  out.length = qo::vok::LoadLE32(p);
  out.type = qo::vok::LoadLE16(p + 4);
  if (out.length != bytes.size()) return false;
  if (out.type == 4) {
    if (bytes.size() < 36) return false;
    out.id = qo::vok::LoadLE64(p + 8);
    out.requestType.Data1 = qo::vok::LoadLE32(p + 16);
    out.requestType.Data2 = qo::vok::LoadLE16(p + 20);
    out.requestType.Data3 = qo::vok::LoadLE16(p + 22);
    std::memcpy(out.requestType.Data4, p + 24, 8);
    out.bodySize = qo::vok::LoadLE32(p + 32);
    out.body = bytes.substr(36);
    return out.bodySize == out.body.size();
  }
  if (out.type == 1) {
    if (bytes.size() < 12) return false;
    const u32 count = qo::vok::LoadLE32(p + 8);
    if (bytes.size() != 12 + 8ull * count) return false;
    for (u32 i = 0; i < count; ++i) out.releasedIds.push_back(qo::vok::LoadLE64(p + 12 + 8 * i));
    return true;
  }
  return true;
}

using qo::vok::SameGuid;

// Return values in the status blocks' form: u32 length, type word, body.
inline WireBytes RawValue(const std::vector<u8>& bytes) {
  WireBytes body;
  body.u32(0x1009).u32(static_cast<u32>(bytes.size()));
  for (u8 b : bytes) body.u8(b);
  return WireBytes().prefixed(body);
}
inline WireBytes DoubleValue(double d) {
  u64 bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  return WireBytes().prefixed(WireBytes().u32(3).u64(bits));
}

// One status entry: status and code, and a return value when given.
struct Entry {
  u64 id;
  u32 status;
  u32 code;
  WireBytes returnValue;  // empty: none
};

inline WireBytes StatusBlockBytes(const Entry& e) {
  WireBytes fields;
  u16 mask = 0x003;
  if (e.returnValue.size() != 0) mask |= 0x200;
  fields.u16(mask).u32(e.status).u32(e.code);
  if (e.returnValue.size() != 0) fields.append(e.returnValue);
  return WireBytes().u32(fields.size() + 4).append(fields);
}

// One status entry around a block given as bytes.
inline WireBytes EntryBytes(u64 id, const WireBytes& block) {
  return WireBytes().u32(16 + block.size()).u16(2).u16(0).u64(id).append(block);
}

// A type-2 message of entries given as bytes.
inline std::string StatusMessageOf(const std::vector<WireBytes>& entries) {
  WireBytes list;
  for (const WireBytes& e : entries) list.append(e);
  WireBytes message;
  message.u32(12 + list.size()).u16(2).u16(0).u32(static_cast<u32>(entries.size())).append(list);
  return std::string(reinterpret_cast<const char*>(message.data()), message.size());
}

// A type-2 message with these entries.
inline std::string StatusMessage(const std::vector<Entry>& entries) {
  std::vector<WireBytes> list;
  for (const Entry& e : entries) list.push_back(EntryBytes(e.id, StatusBlockBytes(e)));
  return StatusMessageOf(list);
}

// A reply packet: the 44-byte header (big-endian), the reply record and data.
inline std::vector<u8> ReplyPacket(u32 result, u32 replyState, const std::vector<u8>& data) {
  std::vector<u8> p(68 + data.size(), 0);
  std::memcpy(p.data(), "DPLY", 4);
  qo::vok::StoreBE32(p.data() + 4, static_cast<u32>(p.size()));
  qo::vok::StoreBE32(p.data() + 8, 1);
  qo::vok::StoreBE32(p.data() + 36, result);
  qo::vok::StoreBE32(p.data() + 44, replyState);
  qo::vok::StoreBE32(p.data() + 64, static_cast<u32>(data.size()));
  if (!data.empty()) std::memcpy(p.data() + 68, data.data(), data.size());
  return p;
}

// The request processor on its own thread: it connects the newest socket
// of the core once the registered manager's writer for the peer has seen it
// connecting, and answers each request it receives with the messages that
// answer() gives (none: the request stays unanswered).
class Peer {
 public:
  using Answer = std::function<std::vector<std::string>(const SentMessage&)>;

  Peer(CoreDouble& core, Answer answer) : core_(core), answer_(std::move(answer)) {
    thread_ = std::thread([this] { run(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::vector<SentMessage> received() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }
  // The connection goes as the core reports an unreachable peer.
  void dropConnection() { dropRequested_ = true; }

 private:
  static u32 writerStatus() {
    using qo::orvel::requests::netwriter::NetworkRequestWriterManager;
    qo::vok::osdep::CriticalSectionLock hold(NetworkRequestWriterManager::g_TheCriticalSection);
    if (NetworkRequestWriterManager::g_TheManager == nullptr) return 0xFFFFFFFFu;
    auto writer = NetworkRequestWriterManager::g_TheManager->findWriter(kPeerHost, kService);
    return writer ? writer->connectionStatus() : 0xFFFFFFFFu;
  }

  void run() {
    XTSocketDouble* socket = nullptr;
    size_t seen = 0;
    while (!stop_) {
      const size_t count = core_.socketCount();
      if (count != 0 && core_.socket(count - 1) != socket && writerStatus() == 3) {
        socket = core_.socket(count - 1);
        seen = 0;
        socket->state(5, 0);
      }
      if (socket != nullptr && dropRequested_.exchange(false)) {
        socket->state(6, static_cast<i32>(0x8ABC5003u));
        socket = nullptr;
      }
      if (socket != nullptr) {
        const auto sent = socket->sentData();
        for (; seen < sent.size(); ++seen) {
          SentMessage m;
          if (!ParseMessage(sent[seen].data, m)) continue;
          {
            std::lock_guard<std::mutex> guard(lock_);
            received_.push_back(m);
          }
          if (m.type != 4) continue;
          for (const std::string& reply : answer_(m)) socket->receive(0xDD, reply);
        }
      }
      taskDelay(1);
    }
  }

  CoreDouble& core_;
  Answer answer_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> dropRequested_{false};
  std::mutex lock_;
  std::vector<SentMessage> received_;
  std::thread thread_;
};

}  // namespace transport_test

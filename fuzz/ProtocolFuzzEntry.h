// What the host protocol reads of a target's answers: the reply packet of a
// deployment request and the return value of the connection request. A
// request processor on its own thread answers every request through the
// next-generation core's test double with the bytes under test, and the real
// host protocol, writer manager and polling task take them in. Shared by the
// libFuzzer targets and the corpus replay tests; returns false when a
// property that must hold for any input is broken.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvel/qmstatic/vardata.h"
#include "qo/deploy/protocol/requests/ClientDeploymentConnectionRequest.h"
#include "qo/deploy/protocol/requests/PacketFactory.h"
#include "qo/deploy/protocol/sender/OrvelDeploymentProtocol.h"
#include "qo/orvel/requests/netwriter/NetworkRequestWriterManager.h"
#include "qo/orvelXT/compat/CoreDouble.h"
#include "qo/orvelXT/compat/SocketTestSupport.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/Exception.h"
#include "vexo/vexo_host_end.h"

namespace protocolfuzz {

using qo::deploy::protocol::sender::OrvelDeploymentProtocol;
using qo::orvel::requests::netwriter::NetworkRequestWriterManager;
using qo::vok::u32;
using qo::vok::u64;
using qo::vok::u8;

constexpr _GUID kConnection = {0x11223344u, 0x5566u, 0x7788u, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr _GUID kHandler = {0xA1A2A3A4u, 0xB1B2u, 0xC1C2u, {1, 1, 2, 3, 5, 8, 13, 21}};

// A return value as a status block carries it: u32 length, then the bytes.
inline std::string Prefixed(const std::string& value) {
  u8 n[4];
  qo::vok::StoreLE32(n, static_cast<u32>(value.size()));
  return std::string(reinterpret_cast<const char*>(n), 4) + value;
}

inline std::string RawValue(const u8* data, size_t size) {
  u8 head[8];
  qo::vok::StoreLE32(head, VAR_RAW);
  qo::vok::StoreLE32(head + 4, static_cast<u32>(size));
  std::string value(reinterpret_cast<const char*>(head), 8);
  if (size != 0) value.append(reinterpret_cast<const char*>(data), size);
  return Prefixed(value);
}

// A type-2 message with one entry: status, code 0 and the return value.
inline std::string StatusMessage(u64 id, u32 status, const std::string& value) {
  std::string block(10, '\0');
  u8* b = reinterpret_cast<u8*>(&block[0]);
  qo::vok::StoreLE16(b, 0x203);
  qo::vok::StoreLE32(b + 2, status);
  qo::vok::StoreLE32(b + 6, 0);
  block += value;
  std::string m(28, '\0');
  u8* p = reinterpret_cast<u8*>(&m[0]);
  const u32 total = static_cast<u32>(28 + 4 + block.size());
  qo::vok::StoreLE32(p, total);
  qo::vok::StoreLE16(p + 4, 2);
  qo::vok::StoreLE32(p + 8, 1);
  qo::vok::StoreLE32(p + 12, total - 12);
  qo::vok::StoreLE16(p + 16, 2);
  qo::vok::StoreLE64(p + 20, id);
  u8 n[4];
  qo::vok::StoreLE32(n, static_cast<u32>(4 + block.size()));
  return m.substr(0, 28) + std::string(reinterpret_cast<const char*>(n), 4) + block;
}

// The request processor: it connects the newest socket of the core once
// the writer has seen it connecting, and answers the connection request
// with status 20 and every other request with status 9, each with the
// value it is given.
class Peer {
 public:
  explicit Peer(socket_test::CoreDouble& core) : core_(core), thread_([this] { run(); }) {}
  ~Peer() {
    stop_ = true;
    thread_.join();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void answerConnection(const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    connectionValue_ = value;
  }
  void answerItems(const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    itemValue_ = value;
  }

 private:
  static u32 writerStatus() {
    qo::vok::osdep::CriticalSectionLock hold(NetworkRequestWriterManager::g_TheCriticalSection);
    if (NetworkRequestWriterManager::g_TheManager == nullptr) return 0xFFFFFFFFu;
    auto writer = NetworkRequestWriterManager::g_TheManager->findWriter(
        qo::vok::WString(u"peer"), qo::vok::WString(OrvelDeploymentProtocol::kServiceName));
    return writer ? writer->connectionStatus() : 0xFFFFFFFFu;
  }

  void run() {
    socket_test::XTSocketDouble* socket = nullptr;
    while (!stop_) {
      const size_t count = core_.socketCount();
      if (count != 0 && core_.socket(count - 1) != socket && writerStatus() == 3) {
        socket = core_.socket(count - 1);
        socket->state(5, 0);
      }
      if (socket != nullptr) {
        std::vector<socket_test::SentDouble> sent;
        {
          std::lock_guard<std::mutex> guard(socket->lock);
          sent.swap(socket->sent);
        }
        for (const socket_test::SentDouble& s : sent) {
          const u8* p = reinterpret_cast<const u8*>(s.data.data());
          if (s.data.size() < 36 || qo::vok::LoadLE16(p + 4) != 4) continue;
          const u64 id = qo::vok::LoadLE64(p + 8);
          const bool connection =
              qo::vok::LoadLE32(p + 16) == qo::deploy::protocol::requests::kConnectionId.Data1;
          std::string reply;
          {
            std::lock_guard<std::mutex> guard(lock_);
            reply = connection ? StatusMessage(id, 20, connectionValue_)
                               : StatusMessage(id, 9, itemValue_);
          }
          socket->receive(0xDD, reply);
        }
      }
      taskDelay(1);
    }
  }

  socket_test::CoreDouble& core_;
  std::mutex lock_;
  std::string connectionValue_;
  std::string itemValue_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The outcome of a reply packet: from the packet's fields alone.
struct Expected {
  bool exact = true;  // false: only a refusal is certain
  HRESULT result = S_OK;
  bool withReply = false;
};

inline Expected ExpectedOutcome(const u8* p, size_t size) {
  Expected e;
  if (size == 0) return e;
  if (size < qo::deploy::kPacketHeaderSize) {
    e.result = VEXO_E_BAD_REPLY;
    return e;
  }
  const HRESULT result = static_cast<HRESULT>(qo::vok::LoadBE32(p + qo::deploy::kPacketOffsetResult));
  if (result < 0) {
    e.result = result;
    return e;
  }
  if (size < qo::deploy::kPacketOffsetReplyData) {
    // A short reply record is refused; which code tells so is not fixed.
    e.exact = false;
    return e;
  }
  if (qo::vok::LoadBE32(p + qo::deploy::kPacketOffsetReplyState) != 0) {
    e.result = VEXO_E_NOT_SUPPORTED;
    return e;
  }
  const u32 n = qo::vok::LoadBE32(p + qo::deploy::kPacketOffsetReplyDataLength);
  if (n > size - qo::deploy::kPacketOffsetReplyData) {
    e.result = VEXO_E_BAD_REPLY;
    return e;
  }
  e.result = result;
  e.withReply = n != 0;
  return e;
}

// One protocol object connected to "peer" through the process's writer
// manager and its polling task.
class Harness {
 public:
  Harness() {
    core_ = new socket_test::CoreDouble;
    core_->setReady("peer", true);
    core_->setLookup("peer", 2, 0, 0x0A000002u, 4000);
    peer_.reset(new Peer(*core_));
    peer_->answerConnection(DoubleValue(2.0));
    protocol_.reset(new OrvelDeploymentProtocol(u"peer"));
    uint32_t version = 0;
    ok_ = protocol_->Connect(kConnection, &version) == S_OK && version == 2;
  }
  ~Harness() {
    peer_.reset();
    protocol_.reset();
    core_.reset();
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  static std::string DoubleValue(double d) {
    u8 v[12];
    u64 bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    qo::vok::StoreLE32(v, VAR_DOUBLE);
    qo::vok::StoreLE64(v + 4, bits);
    return Prefixed(std::string(reinterpret_cast<const char*>(v), sizeof v));
  }

  // The bytes as the reply packet of a deployment request.
  bool reply(const u8* data, size_t size) {
    if (!ok_) return false;
    if (size > 0x10000) return true;
    peer_->answerItems(RawValue(data, size));
    const u8 payload[4] = {1, 2, 3, 4};
    uint32_t replyLength = 0xFFFFFFFFu;
    uint8_t* reply = nullptr;
    const HRESULT hr = protocol_->BlockingSend(kHandler, sizeof payload, payload, replyLength, reply, 30);
    const Expected e = ExpectedOutcome(data, size);
    bool ok = e.exact ? hr == e.result : hr < 0;
    if (e.withReply && ok) {
      const u32 n = qo::vok::LoadBE32(data + qo::deploy::kPacketOffsetReplyDataLength);
      ok = reply != nullptr && replyLength == n &&
           std::memcmp(reply, data + qo::deploy::kPacketOffsetReplyData, n) == 0;
    } else {
      ok = ok && reply == nullptr && replyLength == 0xFFFFFFFFu;
    }
    std::free(reply);
    return ok;
  }

  // The bytes as the type word and body of the connection's return value.
  bool connection(const u8* data, size_t size) {
    if (!ok_) return false;
    if (size > 0x10000) return true;
    const std::string value =
        Prefixed(size != 0 ? std::string(reinterpret_cast<const char*>(data), size) : std::string());
    VarData decoded;
    try {
      const u8* c = reinterpret_cast<const u8*>(value.data());
      DeserializeVarData(decoded, c, c + value.size(), 1);
    } catch (const qo::vok::exception::DeserializationError&) {
      return true;  // the status block goes with it: the status message target's ground
    }
    peer_->answerConnection(value);
    protocol_->Disconnect();
    uint32_t version = 0xDEADBEEFu;
    if (protocol_->Connect(kConnection, &version) != S_OK) return false;
    double d = 0.0;
    if (!decoded.getDouble(d)) return version == 1;
    if (d >= 0.0 && d < 4294967296.0) return version == static_cast<uint32_t>(d);
    return true;  // outside the unsigned range: not fixed here
  }

 private:
  socket_test::ControllerRoot root_;
  qo::vok::SmartPtr<socket_test::CoreDouble> core_;
  std::unique_ptr<Peer> peer_;
  std::unique_ptr<OrvelDeploymentProtocol> protocol_;
  bool ok_ = false;
};

}  // namespace protocolfuzz

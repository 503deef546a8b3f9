// A client of the target over raw TCP for its tests: request messages made
// by the module's own request classes, statuses read by the module's own
// status readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DeployPacket.h"
#include "FrameIO.h"
#include "qo/deploy/protocol/requests/ClientDeploymentConnectionRequest.h"
#include "qo/deploy/protocol/requests/HostAssemblyDeploymentRequest.h"
#include "qo/deploy/protocol/requests/PacketFactory.h"
#include "qo/orvel/requests/StaticStatusWritable.h"
#include "qo/orvel/requests/StatusBlock.h"
#include "qo/orvel/requests/netmessages/Preamble.h"
#include "qo/orvel/requests/netmessages/RequestMessage.h"
#include "qo/orvel/requests/netmessages/StatusEntry.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/Serialize.h"

namespace target_test {

using qo::vok::u8;

// A type-4 message of the request, as the request writer serialises it.
inline std::string RequestBytes(const qo::vok::SmartPtr<qo::orvel::requests::IRequest>& request,
                                uint64_t id) {
  qo::orvel::requests::netmessages::RequestMessage message(request, id);
  // The message states its size beforehand, so the string is allocated once and serialize() is
  // given its exact end.
  std::string bytes(message.serializationSize(), '\0');
  u8* cursor = reinterpret_cast<u8*>(&bytes[0]);
  message.serialize(cursor, cursor + bytes.size());
  return bytes;
}

// The GUID names the client. A lock command carrying the same GUID belongs to this connection
// request.
inline std::string ConnectionRequestBytes(const _GUID& client, uint64_t id) {
  return RequestBytes(new qo::deploy::protocol::requests::ClientDeploymentConnectionRequest(client), id);
}

// The item in a deployment packet behind the sender's 28-byte header.
inline std::string ItemRequestBytes(const vexo_target::DeployItem& item, uint64_t id) {
  // The header holds the kind at 0, the transaction at 4, a length at 20 and the XML's length at
  // 24. The length at 20 counts everything behind itself: 100 bytes of XML and 16 of resource give
  // 4 + 100 + 16 = 120 there and 100 at 24, which leaves 16 for the resource.
  const std::string payload = [&] {
    std::string p(28, '\0');
    qo::vok::StoreBE32(&p[0], item.kind);
    qo::vok::StoreGuidBE(&p[4], item.transaction);
    qo::vok::StoreBE32(&p[20], static_cast<uint32_t>(4 + item.xml.size() + item.resource.size()));
    qo::vok::StoreBE32(&p[24], static_cast<uint32_t>(item.xml.size()));
    return p + item.xml + item.resource;
  }();
  u8* packet = qo::deploy::PacketFactory::Instance()->CreatePacket(static_cast<uint32_t>(payload.size()));
  qo::deploy::PacketFactory::SetHandler(packet, item.handler);
  // The first 44 bytes are the packet's own header, which holds the handler set above.
  std::memcpy(packet + 44, payload.data(), payload.size());
  // Static because the smart pointer below is given its address; it must outlive each request that
  // refers to it.
  static qo::orvel::requests::StaticStatusWritable sink;
  const std::string bytes = RequestBytes(
      new qo::deploy::protocol::requests::HostAssemblyDeploymentRequest(
          1, qo::vok::SmartPtr<qo::orvel::requests::IStatusWritable>(&sink), packet),
      id);
  // Not before this point: the request reads the packet while it is being serialised.
  std::free(packet);
  return bytes;
}

// One status entry of a type-2 message, read as the request writer reads it.
struct Status {
  uint64_t id = 0;
  qo::orvel::requests::StatusBlock block;
};

// Returns false for a message type other than 2, for an entry count other than 1, and for data on
// which a reader throws. After false, out may be partly filled.
inline bool ReadStatus(const std::string& message, Status& out) {
  const u8* cursor = reinterpret_cast<const u8*>(message.data());
  const u8* end = cursor + message.size();
  try {
    qo::orvel::requests::netmessages::Preamble preamble;
    preamble.deserialize(cursor, end);
    if (preamble.type != 2) return false;
    uint32_t count = 0;
    qo::vok::Deserialize(count, cursor, end);
    if (count != 1) return false;
    // The entry is built on out's two fields and reads straight into them.
    qo::orvel::requests::netmessages::StatusEntry(out.id, out.block).deserialize(cursor, end);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The reply packet in a status's raw return value.
inline std::string ReplyOf(const Status& status) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // A return value that holds no raw bytes, such as the double of a connection answer, gives an
  // empty string.
  if (status.block.returnValue.getRawBytes(data, size) == 0 || data == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A blocking client that owns its socket. Copying is ruled out because each copy's destructor
// would close the same descriptor.
class WireClient {
 public:
  explicit WireClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is only recorded here; tests check it through connected().
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    // A lost answer must fail the test, not hang it.
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~WireClient() { ::close(fd_); }
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // Wraps the message in a frame on the request channel; sendRaw() is for bytes that must go out
  // exactly as given, broken frames included.
  bool send(const std::string& message) {
    return vexo_target::WriteFrame(fd_, vexo_target::kRequestChannel, 0, message);
  }
  bool sendRaw(const std::string& bytes) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE. Fewer bytes sent than asked for also count as failure.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Fills status only when a frame arrived; after any other result it still holds what an earlier
  // read left there.
  vexo_target::ReadResult read(Status& status) {
    vexo_target::Frame frame;
    const vexo_target::ReadResult r = vexo_target::ReadFrame(fd_, frame);
    if (r == vexo_target::ReadResult::kFrame) {
      EXPECT_EQ(vexo_target::kRequestChannel, frame.channel);
      EXPECT_TRUE(ReadStatus(frame.data, status)) << "unreadable status message";
    }
    return r;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace target_test

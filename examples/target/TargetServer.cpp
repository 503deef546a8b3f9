/*
 * Accepts client connections on one thread and serves each on a thread of its own. run() polls the
 * listening socket and the wake pipe, starts serve() for each new connection and collects finished
 * ones through reap(). serve() reads frames, parses messages and hands them to answer(), which
 * calls the shared TargetService and writes the status message back. listen() has to succeed
 * before run(), and the log function is called from several threads.
 */
#include "TargetServer.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DeployPacket.h"
#include "FrameIO.h"
#include "qo/deploy/protocol/requests/ClientDeploymentConnectionRequest.h"
#include "qo/deploy/protocol/requests/HostAssemblyDeploymentRequest.h"

namespace vexo_target {
namespace {

constexpr uint32_t kConnected = 20;

// Request 3 on connection 1 gives "#3 conn 1 ".
std::string Prefix(uint64_t number, uint64_t connection) {
  return "#" + std::to_string(number) + " conn " + std::to_string(connection) + " ";
}

}  // namespace

TargetServer::TargetServer(TargetService& service, std::map<uint64_t, Cut> cuts, LogLine log)
    : service_(service), cuts_(std::move(cuts)), log_(std::move(log)) {
  // Non-blocking, so stop() cannot hang on a full pipe. If the pipe cannot be made, both ends are
  // -1: poll ignores a negative descriptor, and run() then sees stopping_ after at most one 200 ms
  // timeout.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

TargetServer::~TargetServer() {
  // The connection threads use this object's members, so they are joined before anything is torn
  // down.
  reap(true);
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

bool TargetServer::listen(const std::string& address, uint16_t port, std::string& error) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    error = "not an IPv4 address: " + address;
    return false;
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // SO_REUSEADDR lets a restarted target bind the same port while connections of the previous run
  // are still in TIME_WAIT.
  if (listenFd_ < 0 || ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listenFd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  // With port 0 the system picks the port, so the real number has to be read back from the socket.
  socklen_t length = sizeof where;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&where), &length);
  port_ = ntohs(where.sin_port);
  return true;
}

void TargetServer::pauseReading(uint64_t afterBytes, uint32_t milliseconds) {
  pause_.afterBytes = afterBytes;
  pause_.milliseconds = milliseconds;
}

void TargetServer::stop() {
  stopping_ = true;
  if (wake_[1] >= 0) {
    const char byte = 1;
    const ssize_t ignored = ::write(wake_[1], &byte, 1);
    (void)ignored;
  }
}

void TargetServer::run() {
  while (!stopping_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, 200);
    // Runs on every pass, including timeouts, so finished threads are collected even when no new
    // client arrives.
    reap(false);
    if (ready <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::unique_ptr<Connection> connection(new Connection);
    connection->id = nextConnection_++;
    connection->fd = fd;
    // Each connection gets its own copy, because ReadFully counts bytes in it and clears it once
    // the pause is over.
    connection->pause = pause_;
    const uint64_t id = connection->id;
    connection->pause.paused = [this, id](bool resumed) {
      log_("conn " + std::to_string(id) + (resumed ? " reads again" : " stops reading"));
    };
    log_("conn " + std::to_string(connection->id) + " opened");
    // The list holds pointers, so this reference stays valid when the vector grows. The connection
    // is listed before its thread starts, which lets reap() find it.
    Connection& c = *connection;
    connections_.push_back(std::move(connection));
    c.thread = std::thread([this, &c] { serve(c); });
  }
  reap(true);
}

// connections_ needs no lock because only run() and the destructor reach it. With all set, live
// connections are shut down too; otherwise only those whose thread has set done are taken.
void TargetServer::reap(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    Connection& c = **it;
    if (!all && !c.done) {
      ++it;
      continue;
    }
    // Wakes a thread blocked in recv or send.
    ::shutdown(c.fd, SHUT_RDWR);
    // The descriptor is closed only after the join. Closed earlier, its number could be reused by
    // a new connection while the old thread still used it.
    if (c.thread.joinable()) c.thread.join();
    ::close(c.fd);
    it = connections_.erase(it);
  }
}

void TargetServer::serve(Connection& connection) {
  // The parsed message's body points into this buffer, so answer() has to finish with it before
  // the next ReadFrame overwrites it.
  FrameBuffer frame;
  const char* why = "closed by the client";
  for (;;) {
    const ReadResult read = ReadFrame(connection.fd, frame, &connection.pause);
    if (read != ReadResult::kFrame) {
      if (read == ReadResult::kMalformed) why = "closed: malformed frame";
      break;
    }
    // The frame has been read whole by now, so skipping it leaves the stream at the start of the
    // next one.
    if (frame.channel != kRequestChannel || frame.type != 0) {
      log_("conn " + std::to_string(connection.id) + " frame on channel " +
           std::to_string(frame.channel) + " type " + std::to_string(frame.type) + " ignored");
      continue;
    }
    Message message;
    if (!ParseMessage(frame.data(), message)) {
      log_("conn " + std::to_string(connection.id) + " unreadable message of " +
           std::to_string(frame.data().size()) + " bytes ignored");
      continue;
    }
    if (!answer(connection, message)) {
      why = "dropped";
      break;
    }
  }
  // The shutdown in reap() looks to the reader like a close by the client, so the reason is
  // corrected here.
  if (stopping_) why = "closed: stopping";
  ::shutdown(connection.fd, SHUT_RDWR);
  service_.connectionClosed(connection.id);
  log_("conn " + std::to_string(connection.id) + " " + why);
  // Set last: reap() joins as soon as it sees this, and run() should not have to wait for the
  // steps above.
  connection.done = true;
}

bool TargetServer::answer(Connection& connection, const Message& message) {
  // A release message gets no answer and no request number.
  if (message.type == 1) {
    std::string ids;
    for (uint64_t id : message.releasedIds) {
      service_.requestReleased(connection.id, id);
      ids += " " + std::to_string(id);
    }
    log_("conn " + std::to_string(connection.id) + " released" + ids);
    return true;
  }
  uint64_t number = 0;
  {
    std::lock_guard<std::mutex> guard(requestsLock_);
    // Counts requests over all connections, from 1; this is the K of a cut.
    number = ++requests_;
  }
  Answer a;
  std::string line = Prefix(number, connection.id);
  if (SameGuid(message.requestType, qo::deploy::protocol::requests::kConnectionId)) {
    _GUID client{};
    if (ConnectionGuid(message.body, client)) {
      service_.connectionRequested(connection.id, message.requestId, client);
      a.status = kConnected;
      a.value = Answer::Value::kDouble;
      a.number = service_.formatVersion();
      line += "connection " + GuidText(client) + " -> status 20, format " +
              std::to_string(a.number);
    } else {
      a.code = kInvalidArgument;
      line += "connection request unreadable";
    }
  } else if (SameGuid(message.requestType, qo::deploy::protocol::requests::kAssemblyId)) {
    DeployItem item;
    Reply reply;
    if (ParseDeployRequest(message.body, item)) {
      reply = service_.handle(connection.id, std::move(item));
    } else {
      reply.result = static_cast<int32_t>(kInvalidArgument);
      reply.summary = "unreadable deployment packet";
    }
    a.value = Answer::Value::kRaw;
    a.raw = ReplyPacket(reply.result, reply.state, reply.data);
    line += reply.summary;
  } else {
    a.code = kNotImplemented;
    line += "request of type " + GuidText(message.requestType) + " not known";
  }
  // Looked up after the request has been carried out, so a cut spoils only the answer: a dropped
  // lock request still leaves the lock held.
  const auto cut = cuts_.find(number);
  if (cut != cuts_.end()) {
    line += " [cut: " + std::string(CutName(cut->second)) + "]";
    switch (cut->second) {
      case Cut::kDrop: log_(line); return false;
      case Cut::kSilence: log_(line); return true;
      case Cut::kShortDply:
      case Cut::kWrongType:
        // A raw value loses its last byte or is sent as the double 0, depending on the mode. An
        // answer without a raw value becomes the raw byte "?" in both modes.
        if (a.value == Answer::Value::kRaw && cut->second == Cut::kShortDply) {
          a.raw.pop_back();
        } else if (a.value == Answer::Value::kRaw) {
          a.value = Answer::Value::kDouble;
        } else {
          a.value = Answer::Value::kRaw;
          a.raw = "?";
        }
        break;
      case Cut::kBadStatus: a.unreadable = true; break;
    }
  }
  log_(line);
  // A failed send also returns false, so serve() ends the connection as if it had been dropped.
  return WriteFrame(connection.fd, kRequestChannel, 0, StatusMessage(message.requestId, a));
}

}  // namespace vexo_target

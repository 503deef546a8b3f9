// The listening socket and one thread per client connection: frames in,
// request-protocol messages decoded, answers out, each received item logged
// in one line with the number of its request message.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FrameIO.h"
#include "Messages.h"
#include "TargetOptions.h"
#include "TargetService.h"

namespace vexo_target {

class TargetServer {
 public:
  using LogLine = std::function<void(const std::string&)>;

  TargetServer(TargetService& service, std::map<uint64_t, Cut> cuts, LogLine log);
  ~TargetServer();
  TargetServer(const TargetServer&) = delete;
  TargetServer& operator=(const TargetServer&) = delete;

  // Binds and listens; false with the reason.
  bool listen(const std::string& address, uint16_t port, std::string& error);
  uint16_t port() const { return port_; }

  // Accepts and serves until stop(); then closes every connection and joins
  // its thread.
  void run();
  // Safe from a signal handler and from any thread.
  void stop();

  // Every connection stops reading once, for milliseconds, after afterBytes
  // bytes have come in on it. Before run().
  void pauseReading(uint64_t afterBytes, uint32_t milliseconds);

 private:
  struct Connection {
    uint64_t id;
    int fd;
    std::thread thread;
    std::atomic<bool> done{false};
    ReadPause pause;
  };

  void serve(Connection& connection);
  // False when the connection is to be closed.
  bool answer(Connection& connection, const Message& message);
  void reap(bool all);

  TargetService& service_;
  const std::map<uint64_t, Cut> cuts_;
  ReadPause pause_;
  LogLine log_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  // A lock rather than a 64-bit atomic, which 32-bit PowerPC has only
  // through libatomic.
  mutable std::mutex requestsLock_;
  uint64_t requests_ = 0;
  uint64_t nextConnection_ = 1;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace vexo_target

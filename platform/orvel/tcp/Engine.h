// The TCP core's two tasks: the I/O task, which connects, reads and writes
// every socket of one core through poll() and makes every callback to the
// owners, and the resolver task, which resolves the hosts of service queries
// with getaddrinfo. Callers never wait for either: they queue work and wake
// the task. The core's interface object stops and joins both.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qo/vok/SmartPtr.h"

namespace platform {
namespace orvel {
namespace tcp {

class TcpClientSocket;
class TcpServiceQuery;

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // False when a task or the wake pipe cannot be made. The tasks share
  // the engine, so it outlives them.
  bool start();
  // Joins both tasks; sockets still open end without a callback. Called
  // on a task of the engine, it lets that task end on its own.
  void stop();
  bool stopped() const { return stopping_.load(); }

  // The I/O task takes the socket into its poll set.
  void add(const qo::vok::SmartPtr<TcpClientSocket>& socket);
  // The I/O task looks at every socket again soon.
  void wake();
  // The resolver task resolves the query's host.
  void resolve(const qo::vok::SmartPtr<TcpServiceQuery>& query);

 private:
  void ioProc();
  void resolverProc();
  void drainWake();

  std::mutex lock_;
  std::vector<qo::vok::SmartPtr<TcpClientSocket>> added_;
  std::deque<qo::vok::SmartPtr<TcpServiceQuery>> toResolve_;
  std::condition_variable resolveWanted_;
  std::atomic<bool> stopping_{false};
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread io_;
  std::thread resolver_;
};

}  // namespace tcp
}  // namespace orvel
}  // namespace platform

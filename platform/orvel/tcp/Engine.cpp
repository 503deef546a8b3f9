/*
 * Runs the TCP core's two background threads. One polls the sockets handed to add() and passes
 * them their events; the other resolves host names one at a time, so that a slow lookup holds up
 * no socket. Both queues and the stop flag are shared under one lock, and a pipe breaks the I/O
 * thread out of poll when something changes. start() comes first; stop() ends both threads.
 */
#include "platform/orvel/tcp/Engine.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/orvel/tcp/TcpClientSocket.h"
#include "platform/orvel/tcp/TcpServiceQuery.h"

namespace platform {
namespace orvel {
namespace tcp {

namespace {

bool NonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

bool ResolveIPv4(const std::string& host, uint32_t& address) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  address = ntohl(in->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

}  // namespace

Engine::Engine() {}

Engine::~Engine() {
  stop();
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

bool Engine::start() {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  wakeRead_ = pipeEnds[0];
  wakeWrite_ = pipeEnds[1];
  if (!NonBlocking(wakeRead_) || !NonBlocking(wakeWrite_)) return false;
  try {
    // Each thread holds a reference to the engine, so the destructor cannot run while both still
    // work; stop() has to be called to end them. The engine must itself be owned by a shared_ptr.
    std::shared_ptr<Engine> self = shared_from_this();
    io_ = std::thread([self] { self->ioProc(); });
    resolver_ = std::thread([self] { self->resolverProc(); });
  } catch (...) {
    stop();
    return false;
  }
  return true;
}

void Engine::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  resolveWanted_.notify_all();
  wake();
  const std::thread::id self = std::this_thread::get_id();
  for (std::thread* task : {&io_, &resolver_}) {
    if (!task->joinable()) continue;
    // The last reference may go inside a callback on the task itself; that
    // task sees stopping_ when the callback returns and ends.
    if (task->get_id() == self) {
      task->detach();
    } else {
      task->join();
    }
  }
}

void Engine::add(const qo::vok::SmartPtr<TcpClientSocket>& socket) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    added_.push_back(socket);
  }
  wake();
}

// The byte stays in the pipe until it is read, so a wake sent before the task reaches poll still
// ends that poll at once.
void Engine::wake() {
  if (wakeWrite_ < 0) return;
  const char byte = 1;
  // A full pipe already wakes the task.
  while (write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
  }
}

// Ends only because the read end is non-blocking: on an empty pipe read returns -1 instead of
// waiting.
void Engine::drainWake() {
  char bytes[256];
  while (read(wakeRead_, bytes, sizeof bytes) > 0) {
  }
}

void Engine::resolve(const qo::vok::SmartPtr<TcpServiceQuery>& query) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return;
    toResolve_.push_back(query);
  }
  resolveWanted_.notify_one();
}

void Engine::ioProc() {
  std::vector<qo::vok::SmartPtr<TcpClientSocket>> sockets;
  std::vector<pollfd> polled;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) break;
      for (auto& socket : added_) sockets.push_back(socket);
      added_.clear();
    }
    // Entry 0 is the wake pipe, so sockets[i] is polled[i + 1].
    polled.assign(1, pollfd{wakeRead_, POLLIN, 0});
    for (auto& socket : sockets) {
      polled.push_back(pollfd{socket->descriptor(), socket->wantedEvents(), 0});
    }
    // Sockets with something to report at once (a failed start, a close)
    // want no events from poll: look at them without waiting.
    bool due = false;
    for (size_t i = 1; i < polled.size(); ++i) due = due || polled[i].events == 0;
    const int ready = poll(polled.data(), static_cast<nfds_t>(polled.size()), due ? 0 : -1);
    if (ready > 0 && polled[0].revents != 0) drainWake();
    std::vector<qo::vok::SmartPtr<TcpClientSocket>> kept;
    kept.reserve(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) {
      const short revents = ready > 0 ? polled[i + 1].revents : 0;
      // Every socket is asked on each turn, with 0 when poll saw nothing on it; one that answers
      // false is dropped from the list.
      if (sockets[i]->onEvents(revents)) kept.push_back(sockets[i]);
    }
    sockets.swap(kept);
  }
  std::vector<qo::vok::SmartPtr<TcpClientSocket>> left;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Sockets added after the last turn of the loop are abandoned along with the rest.
    left.swap(added_);
  }
  for (auto& socket : left) sockets.push_back(socket);
  for (auto& socket : sockets) socket->abandon();
}

void Engine::resolverProc() {
  for (;;) {
    qo::vok::SmartPtr<TcpServiceQuery> query;
    {
      std::unique_lock<std::mutex> guard(lock_);
      resolveWanted_.wait(guard, [this] { return stopping_ || !toResolve_.empty(); });
      if (stopping_) break;
      query = toResolve_.front();
      toResolve_.pop_front();
    }
    uint32_t address = 0;
    // Done outside the lock, so that add() and resolve() need not wait for a slow lookup. stop()
    // does wait when called from another thread, as it joins this one.
    const bool ok = ResolveIPv4(query->host(), address);
    query->resolved(ok, address);
  }
  std::deque<qo::vok::SmartPtr<TcpServiceQuery>> left;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Queries still waiting get no resolved() call; they are released after the lock is let go,
    // when left is destroyed.
    left.swap(toResolve_);
  }
}

}  // namespace tcp
}  // namespace orvel
}  // namespace platform

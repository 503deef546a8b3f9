// The far end of the TCP core's tests: a listening socket on loopback and the
// accepted connection, driven by the test itself, plus an owner that records
// what the core calls back and on which thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/orvel/XTCore.h"
#include "platform/vxworks.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/RefCounted.h"
#include "testing/TickWait.h"

namespace tcp_test {

using qo::vok::i32;
using qo::vok::u32;

const u32 kLoopback = 0x7F000001u;
// The codes have their top bit set, so the cast to i32 makes them negative, like other failures in
// a StatusChain.
const i32 kUnreachable = static_cast<i32>(0x8ABC5003u);
const i32 kBusy = static_cast<i32>(0x8ABC5004u);
const i32 kPeerClosed = static_cast<i32>(0x8ABC5006u);
const i32 kClosed = static_cast<i32>(0x8ABC5007u);
const i32 kIoError = static_cast<i32>(0x8ABC5008u);

using testing_support::kLongWait;
using testing_support::waitUntil;

// The big-endian length counts the channel and type bytes but not itself: "first" gives 5 + 2 = 7
// in a frame of 11 bytes, and empty data gives 2 in a frame of 6.
inline std::string Frame(uint8_t channel, uint8_t type, const std::string& data) {
  std::string frame(6, '\0');
  qo::vok::StoreBE32(&frame[0], static_cast<uint32_t>(data.size() + 2));
  frame[4] = static_cast<char>(channel);
  frame[5] = static_cast<char>(type);
  return frame + data;
}

// Owns both descriptors, with -1 for none, which is why it cannot be copied. A test hands port()
// to the core, calls accept(), and then reads and writes raw bytes on the connection.
class LoopbackPeer {
 public:
  // The zeroed port lets the kernel pick a free one, which getsockname then reports. If a step
  // fails, port() stays 0.
  LoopbackPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at;
    std::memset(&at, 0, sizeof at);
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(kLoopback);
    socklen_t size = sizeof at;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
      return;
    }
    port_ = ntohs(at.sin_port);
  }
  ~LoopbackPeer() {
    closeConnection();
    stopListening();
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  uint16_t port() const { return port_; }
  // The -1 makes a second call do nothing, as when the destructor follows a test's own call.
  // port() keeps its value, so a test can still aim at a port where nobody listens.
  void stopListening() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  // poll bounds the wait to kLongWait milliseconds, so a core that does not connect gives false
  // instead of blocking in ::accept.
  bool accept() {
    pollfd one{listener_, POLLIN, 0};
    if (poll(&one, 1, kLongWait) != 1) return false;
    connection_ = ::accept(listener_, nullptr, nullptr);
    return connection_ >= 0;
  }
  bool write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // send may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
      // connection into an error return; otherwise SIGPIPE would end the test program.
      const ssize_t put = ::send(connection_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    return true;
  }
  // Exactly count bytes; fewer when the stream ends first.
  std::string read(size_t count) {
    std::string bytes(count, '\0');
    size_t done = 0;
    while (done < count) {
      const ssize_t got = ::recv(connection_, &bytes[done], count - done, 0);
      // Zero is the orderly end of the stream and a negative value an error; both give a short
      // result, so an empty string tells a test that the connection is gone.
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
  }
  void closeConnection() {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
  }
  int connection() const { return connection_; }

 private:
  int listener_ = -1;
  int connection_ = -1;
  uint16_t port_ = 0;
};

struct Received {
  uint8_t channel;
  uint8_t type;
  std::string data;
};

// The core calls in from its tasks while the test polls, so lock_ guards the records and the
// getters return copies. The core and the test hold references from different threads, which needs
// the thread-safe count.
class RecordingOwner
    : public qo::vok::RefCountedImplementation<qo::orvelXT::ISocketOwner,
                                                qo::vok::RefCountedThreadSafePolicy> {
 public:
  void receive(qo::vok::u8 channel, qo::vok::u8 type, const qo::vok::BufferWrapper& data,
               qo::vok::StatusChain& status) override {
    // Takes lock_ itself, so it has to finish before the guard below: std::mutex is not recursive.
    noteThread();
    std::lock_guard<std::mutex> guard(lock_);
    received_.push_back(
        Received{channel, type, std::string(reinterpret_cast<const char*>(data.data), data.size)});
    status.code = 0;
  }
  void status(u32 state, const qo::vok::StatusChain& stateStatus,
              qo::vok::StatusChain& status) override {
    noteThread();
    std::lock_guard<std::mutex> guard(lock_);
    states_.push_back(std::make_pair(state, stateStatus.code));
    status.code = 0;
  }
  void onAccessTokenChange(const qo::vok::SmartPtr<qo::security::IAccessToken>&,
                           qo::vok::StatusChain& status) override {
    status.code = 0;
  }

  std::vector<Received> received() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }
  std::vector<std::pair<u32, i32>> states() {
    std::lock_guard<std::mutex> guard(lock_);
    return states_;
  }
  // Works on the copy from states(), which takes lock_; do not call it with the lock held.
  bool told(u32 state) {
    for (const auto& s : states()) {
      if (s.first == state) return true;
    }
    return false;
  }
  // Whether any callback ran on the thread that made this owner: the core
  // must only call back from its own tasks.
  bool calledOnMakersThread() {
    std::lock_guard<std::mutex> guard(lock_);
    return onMaker_;
  }

 private:
  void noteThread() {
    std::lock_guard<std::mutex> guard(lock_);
    if (std::this_thread::get_id() == maker_) onMaker_ = true;
  }

  // Set during construction, so the owner must be made on the test's own thread for the comparison
  // to mean something.
  const std::thread::id maker_ = std::this_thread::get_id();
  std::mutex lock_;
  std::vector<Received> received_;
  std::vector<std::pair<u32, i32>> states_;
  bool onMaker_ = false;
};

}  // namespace tcp_test

/*
 * Runs one connection from connect to end, shared between caller threads and the I/O task under
 * lock_. Callers append frames to a queue, and the I/O task asks which events are wanted, then
 * passes what poll() reported to onEvents, which finishes the connect, delivers received frames
 * and writes the queue. Failures found on the I/O task go through end, which records the code,
 * drops the queue, closes the descriptor and then tells the owner. A close by the caller only
 * marks the socket and gives up the owner; the descriptor goes at the next onEvents.
 */
#include "platform/orvel/tcp/TcpClientSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "orvel/qmstatic/vardata.h"
#include "platform/orvel/tcp/CoreCodes.h"
#include "platform/orvel/tcp/Engine.h"

namespace platform {
namespace orvel {
namespace tcp {

namespace {

const qo::vok::u32 kStateConnected = 5;
const qo::vok::u32 kStateEnded = 6;
// What one pass reads from one socket before the others get their turn.
const size_t kReadChunk = 256 * 1024;
// With full 256 KiB reads this is 16 reads per pass.
const size_t kReadBudget = 4 * 1024 * 1024;

// An output is left as it was when its call fails or the address is not IPv4. Addresses and ports
// come out in host byte order.
void LocalAndPeer(int fd, uint32_t& hostAddress, uint16_t& hostPort, uint32_t& peerAddress,
                  uint16_t& peerPort) {
  sockaddr_in in;
  socklen_t size = sizeof in;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&in), &size) == 0 && in.sin_family == AF_INET) {
    hostAddress = ntohl(in.sin_addr.s_addr);
    hostPort = ntohs(in.sin_port);
  }
  // The first call overwrote size with the length it stored, so it is set again.
  size = sizeof in;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&in), &size) == 0 && in.sin_family == AF_INET) {
    peerAddress = ntohl(in.sin_addr.s_addr);
    peerPort = ntohs(in.sin_port);
  }
}

}  // namespace

TcpClientSocket::TcpClientSocket(std::shared_ptr<Engine> engine,
                                 const qo::vok::SmartPtr<qo::orvelXT::ISocketOwner>& owner)
    : engine_(std::move(engine)), owner_(owner) {}

TcpClientSocket::~TcpClientSocket() { closeDescriptor(); }

void TcpClientSocket::start(uint32_t address, uint16_t port) {
  std::lock_guard<std::mutex> guard(lock_);
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    // A nonzero startError_ is what marks a failed start, so an errno of 0 is replaced by EIO.
    startError_ = errno != 0 ? errno : EIO;
    return;
  }
  const int on = 1;
  // Turns off Nagle's algorithm, so that a small frame does not wait for earlier data to be
  // acknowledged.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in to;
  std::memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  int result;
  do {
    result = connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (result != 0 && errno == EINTR);
  // EINPROGRESS is the normal result for a non-blocking connect; its outcome is read later in
  // onConnecting.
  if (result != 0 && errno != EINPROGRESS) startError_ = errno;
}

void TcpClientSocket::send(qo::vok::u8 channel, qo::vok::u8 type,
                           const qo::vok::BufferWrapper& data, bool, qo::vok::u32,
                           qo::vok::StatusChain& status) {
  // The largest data is 64 MiB less 2 bytes, since the frame length also counts channel and type.
  // A null pointer is accepted with size 0.
  if (data.size > kMaxFrameLength - kMinFrameLength || (data.size != 0 && data.data == nullptr)) {
    SetStatus(status, kCoreBadArgument);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_ || engine_->stopped()) {
      SetStatus(status, kCoreClosed);
      return;
    }
    if (phase_ == Phase::Ended) {
      SetStatus(status, endCode_);
      return;
    }
    const size_t frameSize = kFrameHeaderSize + static_cast<size_t>(data.size);
    // A frame is refused only while others wait, so one larger than the whole limit still goes
    // through an empty queue. With a limit of 100 and 40 bytes waiting, 60 bytes of data make a
    // frame of 66, and 106 is over the limit: busy.
    if (outBytes_ != 0 && outBytes_ + frameSize > SendQueueLimit()) {
      SetStatus(status, kCoreBusy);
      return;
    }
    // The queue's entry and room for all of the frame before any byte goes,
    // so that running out of memory never leaves half a frame on the wire;
    // room left untouched costs no pages.
    const size_t queued = out_.size();
    try {
      out_.emplace_back();
      out_.back().reserve(frameSize);
    } catch (const std::bad_alloc&) {
      // The entry exists if reserve threw but not if emplace_back did; comparing sizes tells the
      // two apart.
      if (out_.size() > queued) out_.pop_back();
      SetStatus(status, kCoreOutOfMemory);
      return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data.data);
    // With nothing queued, the kernel takes what it can from the caller's
    // bytes at once; only what it leaves is copied.
    const size_t taken = outBytes_ == 0 ? sendNow(channel, type, bytes, data.size) : 0;
    if (taken == frameSize) {
      out_.pop_back();
    } else {
      AppendFrame(out_.back(), channel, type, bytes, data.size, taken);
      // Only the unsent rest is counted. If the kernel took 10 bytes of a 106-byte frame, the
      // entry holds 96 and outBytes_ grows by 96.
      outBytes_ += frameSize - taken;
    }
  }
  SetStatus(status, kCoreOk);
  engine_->wake();
}

size_t TcpClientSocket::sendNow(qo::vok::u8 channel, qo::vok::u8 type, const uint8_t* data,
                                uint32_t size) {
  // Before the connection is up nothing can be sent, so the frame is queued whole and goes out
  // once onConnecting succeeds.
  if (phase_ != Phase::Connected || fd_ < 0) return 0;
  uint8_t header[kFrameHeaderSize];
  EncodeFrameHeader(header, channel, type, size);
  // Header and data go in one call without being joined in memory first. The const_cast is needed
  // because iovec has no const form; sendmsg only reads the bytes.
  iovec parts[2] = {{header, kFrameHeaderSize}, {const_cast<uint8_t*>(data), size}};
  msghdr message;
  std::memset(&message, 0, sizeof message);
  message.msg_iov = parts;
  message.msg_iovlen = size != 0 ? 2 : 1;
  for (;;) {
    const ssize_t put = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put >= 0) return static_cast<size_t>(put);
    // Anything but a full buffer is the I/O task's to find and report.
    if (errno != EINTR) return 0;
  }
}

void TcpClientSocket::reserved3(qo::vok::StatusChain& status) { SetStatus(status, kCoreOk); }
void TcpClientSocket::reserved5(qo::vok::StatusChain& status) { SetStatus(status, kCoreOk); }
void TcpClientSocket::reserved6(qo::vok::StatusChain& status) { SetStatus(status, kCoreOk); }
void TcpClientSocket::reserved7(qo::vok::StatusChain& status) { SetStatus(status, kCoreOk); }

VarData TcpClientSocket::getProperty(qo::vok::u32 id, qo::vok::StatusChain& status) {
  VarData value;
  std::lock_guard<std::mutex> guard(lock_);
  // Known once connected, and kept after the connection ends.
  if (peerPort_ == 0) {
    SetStatus(status, kCoreNotYet);
    return value;
  }
  switch (id) {
    case 0: value.setU32(hostAddress_); break;
    case 1: value.setU32(hostPort_); break;
    case 2: value.setU32(peerAddress_); break;
    case 3: value.setU32(peerPort_); break;
    default:
      SetStatus(status, kCoreBadArgument);
      return value;
  }
  SetStatus(status, kCoreOk);
  return value;
}

void TcpClientSocket::flush(qo::vok::u32, qo::vok::StatusChain& status) {
  SetStatus(status, kCoreOk);
  engine_->wake();
}

void TcpClientSocket::close(qo::vok::StatusChain& status) {
  SetStatus(status, kCoreOk);
  qo::vok::SmartPtr<qo::orvelXT::ISocketOwner> owner;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return;
    closed_ = true;
    // With owner_ empty, no new callback can start. One already running on the I/O task holds its
    // own reference and may still finish after close returns.
    owner.swap(owner_);
  }
  engine_->wake();
  // Let go of the owner outside the lock: its release may come back here.
  owner.reset();
}

short TcpClientSocket::wantedEvents() {
  std::lock_guard<std::mutex> guard(lock_);
  // A failed start needs no event: onConnecting acts on startError_ whatever revents holds.
  if (closed_ || startError_ != 0) return 0;
  if (phase_ == Phase::Connecting) return POLLOUT;
  // POLLOUT is asked for only with bytes waiting, because an idle connection is nearly always
  // writable and poll() would return at once again and again.
  return static_cast<short>(POLLIN | (outBytes_ != 0 ? POLLOUT : 0));
}

bool TcpClientSocket::onEvents(short revents) {
  Phase phase;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) {
      phase_ = Phase::Ended;
      closeDescriptorLocked();
      return false;
    }
    phase = phase_;
  }
  if (phase == Phase::Connecting) onConnecting(revents);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Read again because onConnecting may have moved on: a socket connected just now writes its
    // waiting frames in this same pass.
    phase = phase_;
  }
  if (phase == Phase::Connected) {
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) readAvailable();
    // If reading ended the socket, its queue is empty and its descriptor is -1, so this does
    // nothing.
    writeQueued();
  }
  std::lock_guard<std::mutex> guard(lock_);
  return phase_ != Phase::Ended && !closed_;
}

void TcpClientSocket::onConnecting(short revents) {
  int error = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    error = startError_;
    if (error == 0) {
      if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return;
      socklen_t size = sizeof error;
      // Writability alone does not mean success; SO_ERROR holds the outcome of the connect.
      if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    }
    if (error == 0) {
      phase_ = Phase::Connected;
      // Filled in before the owner hears of the connection, so getProperty already answers inside
      // that callback.
      LocalAndPeer(fd_, hostAddress_, hostPort_, peerAddress_, peerPort_);
    }
  }
  if (error != 0) {
    end(kCoreUnreachable);
    return;
  }
  tellOwner(kStateConnected, kCoreOk);
}

void TcpClientSocket::readAvailable() {
  size_t total = 0;
  // Data left over when the budget is spent stays in the kernel, and poll() reports it again on
  // the next pass.
  while (total < kReadBudget) {
    uint8_t* into = reader_.prepare(kReadChunk);
    const ssize_t got = read(fd_, into, kReadChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      end(kCoreIoError);
      return;
    }
    if (got == 0) {
      // A stream that ends inside a frame is broken; between frames the
      // peer simply closed.
      end(reader_.inFrame() ? kCoreIoError : kCorePeerClosed);
      return;
    }
    total += static_cast<size_t>(got);
    reader_.commit(static_cast<size_t>(got));
    FrameReader::Frame frame;
    while (reader_.next(frame)) {
      // Fetched anew for each frame, since the owner may close the socket from within receive; the
      // frames after that are then not delivered. The reference also keeps the owner alive during
      // the call.
      qo::vok::SmartPtr<qo::orvelXT::ISocketOwner> owner = currentOwner();
      if (!owner) return;
      qo::vok::StatusChain status;
      owner->receive(frame.channel, frame.type, qo::vok::BufferWrapper(frame.data, frame.size),
                     status);
    }
    if (reader_.bad()) {
      end(kCoreIoError);
      return;
    }
    reader_.compact();
  }
}

void TcpClientSocket::writeQueued() {
  bool failed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    while (!out_.empty() && fd_ >= 0) {
      const std::vector<uint8_t>& front = out_.front();
      const ssize_t put = ::send(fd_, front.data() + outOffset_, front.size() - outOffset_,
                                 MSG_NOSIGNAL);
      if (put < 0) {
        if (errno == EINTR) continue;
        // A full kernel buffer is no failure: the rest stays queued and wantedEvents asks for
        // POLLOUT.
        failed = errno != EAGAIN && errno != EWOULDBLOCK;
        break;
      }
      // A partial write moves only the offset. Of a 96-byte entry with 50 bytes taken, the next
      // send starts at byte 50 and the entry stays in front.
      outOffset_ += static_cast<size_t>(put);
      outBytes_ -= static_cast<size_t>(put);
      if (outOffset_ == front.size()) {
        out_.pop_front();
        outOffset_ = 0;
      }
    }
  }
  // Called after the lock is released, because end takes lock_ itself and it is not recursive.
  if (failed) end(kCoreIoError);
}

void TcpClientSocket::end(qo::vok::i32 code) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The first end wins, so the owner is told of it at most once and endCode_ keeps the first
    // reason, which later sends return.
    if (phase_ == Phase::Ended) return;
    phase_ = Phase::Ended;
    endCode_ = code;
    out_.clear();
    outOffset_ = 0;
    outBytes_ = 0;
    closeDescriptorLocked();
  }
  tellOwner(kStateEnded, code);
}

void TcpClientSocket::abandon() {
  // Declared outside the locked block, so the owner's release runs after lock_ is free.
  qo::vok::SmartPtr<qo::orvelXT::ISocketOwner> owner;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (phase_ != Phase::Ended) {
      phase_ = Phase::Ended;
      endCode_ = kCoreClosed;
    }
    closeDescriptorLocked();
    owner.swap(owner_);
  }
}

void TcpClientSocket::closeDescriptor() {
  std::lock_guard<std::mutex> guard(lock_);
  closeDescriptorLocked();
}

void TcpClientSocket::closeDescriptorLocked() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

qo::vok::SmartPtr<qo::orvelXT::ISocketOwner> TcpClientSocket::currentOwner() {
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return qo::vok::SmartPtr<qo::orvelXT::ISocketOwner>();
  return owner_;
}

void TcpClientSocket::tellOwner(qo::vok::u32 state, qo::vok::i32 code) {
  qo::vok::SmartPtr<qo::orvelXT::ISocketOwner> owner = currentOwner();
  if (!owner) return;
  qo::vok::StatusChain stateStatus;
  // The reason travels in the state's own status; the second chain is for the owner's answer.
  stateStatus.code = code;
  qo::vok::StatusChain status;
  owner->status(state, stateStatus, status);
}

}  // namespace tcp
}  // namespace orvel
}  // namespace platform

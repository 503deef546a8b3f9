#include "FrameIO.h"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include "qo/vok/ByteOrder.h"

namespace vexo_target {
namespace {

// Bytes read before the stream ended; -1 on an error.
long ReadFully(int fd, char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, p + got, n - got, 0);
    if (r == 0) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

}  // namespace

ReadResult ReadFrame(int fd, FrameBuffer& frame) {
  char head[6];
  const long got = ReadFully(fd, head, 4);
  if (got == 0) return ReadResult::kClosed;
  if (got != 4) return ReadResult::kMalformed;
  const uint32_t length = qo::vok::LoadBE32(head);
  if (length < 2 || length > kMaxFrameLength) return ReadResult::kMalformed;
  if (ReadFully(fd, head + 4, 2) != 2) return ReadResult::kMalformed;
  frame.channel = static_cast<uint8_t>(head[4]);
  frame.type = static_cast<uint8_t>(head[5]);
  frame.size_ = 0;
  const size_t size = length - 2;
  if (size > frame.capacity_) {
    // Not value-initialised: recv writes every byte of it.
    frame.bytes_.reset();
    frame.capacity_ = 0;
    frame.bytes_.reset(new char[size]);
    frame.capacity_ = size;
  }
  if (ReadFully(fd, frame.bytes_.get(), size) != static_cast<long>(size)) return ReadResult::kMalformed;
  frame.size_ = size;
  return ReadResult::kFrame;
}

ReadResult ReadFrame(int fd, Frame& frame) {
  FrameBuffer buffer;
  const ReadResult result = ReadFrame(fd, buffer);
  if (result != ReadResult::kFrame) return result;
  frame.channel = buffer.channel;
  frame.type = buffer.type;
  frame.data.assign(buffer.data().data(), buffer.data().size());
  return result;
}

bool WriteFrame(int fd, uint8_t channel, uint8_t type, const std::string& data) {
  std::string out(6, '\0');
  qo::vok::StoreBE32(&out[0], static_cast<uint32_t>(data.size() + 2));
  out[4] = static_cast<char>(channel);
  out[5] = static_cast<char>(type);
  out += data;
  size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t r = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace vexo_target

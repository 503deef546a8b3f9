/*
 * Turns partial recv and send calls on a blocking stream socket into whole frames. ReadFrame reads
 * and checks the length, then the two tag bytes, then the data, each through ReadFully, which also
 * applies the optional ReadPause and keeps its count from one frame to the next. WriteFrame builds
 * the same layout in one string and sends it until nothing is left.
 */
#include "FrameIO.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "qo/vok/ByteOrder.h"

namespace vexo_target {
namespace {

// Bytes read before the stream ended; -1 on an error.
long ReadFully(int fd, char* p, size_t n, ReadPause* pause) {
  size_t got = 0;
  while (got < n) {
    size_t want = n - got;
    const bool pausing = pause != nullptr && pause->milliseconds != 0;
    // Clips the read so that it ends exactly at the pause point: with afterBytes 10 and read 6, a
    // 20-byte read takes 4 bytes, pauses, then takes the other 16. If the point is already
    // reached, want is 0 and recv is skipped, so that 0 is not taken for the end of the stream.
    if (pausing && pause->afterBytes - pause->read < want) {
      want = static_cast<size_t>(pause->afterBytes - pause->read);
    }
    const ssize_t r = want == 0 ? 0 : ::recv(fd, p + got, want, 0);
    if (r == 0 && want != 0) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<size_t>(r);
    if (!pausing) continue;
    pause->read += static_cast<uint64_t>(r);
    if (pause->read < pause->afterBytes) continue;
    if (pause->paused) pause->paused(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause->milliseconds));
    pause->milliseconds = 0;
    if (pause->paused) pause->paused(true);
  }
  return static_cast<long>(got);
}

}  // namespace

ReadResult ReadFrame(int fd, FrameBuffer& frame, ReadPause* pause) {
  char head[6];
  const long got = ReadFully(fd, head, 4, pause);
  if (got == 0) return ReadResult::kClosed;
  if (got != 4) return ReadResult::kMalformed;
  const uint32_t length = qo::vok::LoadBE32(head);
  // The length counts the channel and type bytes, so 2 is a frame without data and size below
  // cannot wrap.
  if (length < 2 || length > kMaxFrameLength) return ReadResult::kMalformed;
  if (ReadFully(fd, head + 4, 2, pause) != 2) return ReadResult::kMalformed;
  frame.channel = static_cast<uint8_t>(head[4]);
  frame.type = static_cast<uint8_t>(head[5]);
  frame.size_ = 0;
  const size_t size = length - 2;
  if (size > frame.capacity_) {
    // Not value-initialised: recv writes every byte of it.
    frame.bytes_.reset();
    // Zeroed before the allocation: if new throws, the buffer does not claim memory it has already
    // freed.
    frame.capacity_ = 0;
    frame.bytes_.reset(new char[size]);
    frame.capacity_ = size;
  }
  if (ReadFully(fd, frame.bytes_.get(), size, pause) != static_cast<long>(size)) {
    return ReadResult::kMalformed;
  }
  frame.size_ = size;
  return ReadResult::kFrame;
}

ReadResult ReadFrame(int fd, Frame& frame, ReadPause* pause) {
  FrameBuffer buffer;
  const ReadResult result = ReadFrame(fd, buffer, pause);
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
    // MSG_NOSIGNAL makes a vanished peer show up as an error return instead of a SIGPIPE that
    // would end the process.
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

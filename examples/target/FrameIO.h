// The framing between the next-generation core and a peer: a big-endian u32
// length N of what follows, a channel byte, a type byte and N - 2 data bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vexo_target {

// The request protocol's channel; its messages have type 0.
constexpr uint8_t kRequestChannel = 0xDD;
// Longest length field accepted; anything longer ends the connection.
constexpr uint32_t kMaxFrameLength = 64u * 1024u * 1024u;

struct Frame {
  uint8_t channel = 0;
  uint8_t type = 0;
  std::string data;
};

enum class ReadResult {
  kFrame,      // one whole frame
  kClosed,     // the stream ended between frames
  kMalformed,  // a bad length, or the stream ended inside a frame
};

// A reader that stops once, for a while, after so many bytes: a peer that
// lets the sender's window fill. paused is called before the pause and
// after it (with true).
struct ReadPause {
  uint64_t afterBytes = 0;
  uint32_t milliseconds = 0;  // 0: never, or no more
  uint64_t read = 0;
  std::function<void(bool resumed)> paused;
};

// A connection's frame memory, kept from one frame to the next: a large
// item is read straight into memory already touched, never zero-filled.
class FrameBuffer {
 public:
  uint8_t channel = 0;
  uint8_t type = 0;
  // The last frame's data, valid until the next read.
  std::string_view data() const { return std::string_view(bytes_.get(), size_); }

 private:
  friend ReadResult ReadFrame(int fd, FrameBuffer& frame, ReadPause* pause);
  std::unique_ptr<char[]> bytes_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

// Blocking read of one frame from a stream socket.
ReadResult ReadFrame(int fd, FrameBuffer& frame, ReadPause* pause = nullptr);
// The same, its data copied out.
ReadResult ReadFrame(int fd, Frame& frame, ReadPause* pause = nullptr);

// The whole frame, or false when the peer has gone.
bool WriteFrame(int fd, uint8_t channel, uint8_t type, const std::string& data);

}  // namespace vexo_target

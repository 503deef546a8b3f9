// The TCP core's framing: per frame a big-endian u32 length N of what
// follows, then the channel byte, the type byte and N - 2 bytes of data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
namespace orvel {
namespace tcp {

const uint32_t kFrameHeaderSize = 6;
const uint32_t kMinFrameLength = 2;
const uint32_t kMaxFrameLength = 64u * 1024u * 1024u;

// A frame's header.
void EncodeFrameHeader(uint8_t (&header)[kFrameHeaderSize], uint8_t channel, uint8_t type,
                       uint32_t size);
// Appends one frame, less its first skip bytes, to into: header and data in
// one block, ready to write. Throws nothing when into has the room.
void AppendFrame(std::vector<uint8_t>& into, uint8_t channel, uint8_t type, const uint8_t* data,
                 uint32_t size, size_t skip);

// Cuts a byte stream into frames. Bytes are appended as they arrive; each
// complete frame is handed out in order, by view into the reader's buffer
// (valid until the next append or compact).
class FrameReader {
 public:
  struct Frame {
    uint8_t channel;
    uint8_t type;
    const uint8_t* data;
    uint32_t size;
  };

  // Room for at least want more bytes at writePosition().
  uint8_t* prepare(size_t want);
  void commit(size_t written) { end_ += written; }

  // False when nothing complete is there. A length outside
  // [kMinFrameLength, kMaxFrameLength] makes the stream bad for good.
  bool next(Frame& frame);
  bool bad() const { return bad_; }
  // A frame has begun but not ended.
  bool inFrame() const { return end_ > begin_; }
  // Moves what is left to the front, once the handed-out frames are used.
  void compact();

 private:
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool bad_ = false;
};

}  // namespace tcp
}  // namespace orvel
}  // namespace platform

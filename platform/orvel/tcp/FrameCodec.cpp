/*
 * Converts between frames and a byte stream, in both directions. Outgoing frames are a header
 * built on the stack plus the caller's data, appended without the part already sent. Incoming
 * bytes go into one growing buffer: the caller asks for room, reads into it, commits the count,
 * then takes frames until none is complete and compacts. Bytes between begin_ and end_ are those
 * not yet handed out.
 */
#include "platform/orvel/tcp/FrameCodec.h"

#include <cstring>

#include "qo/vok/ByteOrder.h"

namespace platform {
namespace orvel {
namespace tcp {

namespace {
const size_t kKeptBuffer = 1024 * 1024;
}  // namespace

void EncodeFrameHeader(uint8_t (&header)[kFrameHeaderSize], uint8_t channel, uint8_t type,
                       uint32_t size) {
  qo::vok::StoreBE32(header, size + kMinFrameLength);
  header[4] = channel;
  header[5] = type;
}

void AppendFrame(std::vector<uint8_t>& into, uint8_t channel, uint8_t type, const uint8_t* data,
                 uint32_t size, size_t skip) {
  uint8_t header[kFrameHeaderSize];
  EncodeFrameHeader(header, channel, type, size);
  // The skip eats the header first and the data after it: skip 3 leaves 3 header bytes and all
  // data, while skip 10 leaves no header and drops the first 4 data bytes.
  const size_t headerSkip = skip < kFrameHeaderSize ? skip : kFrameHeaderSize;
  const size_t dataSkip = skip - headerSkip;
  // Appended into reserved room: a large frame is written once, not zeroed first.
  into.insert(into.end(), header + headerSkip, header + kFrameHeaderSize);
  if (size > dataSkip) into.insert(into.end(), data + dataSkip, data + size);
}

uint8_t* FrameReader::prepare(size_t want) {
  if (buffer_.size() - end_ < want) {
    if (begin_ != 0) compact();
    if (buffer_.size() - end_ < want) buffer_.resize(end_ + want);
  }
  return buffer_.data() + end_;
}

bool FrameReader::next(Frame& frame) {
  if (bad_ || end_ - begin_ < 4) return false;
  const uint8_t* head = buffer_.data() + begin_;
  const uint32_t length = qo::vok::LoadBE32(head);
  if (length < kMinFrameLength || length > kMaxFrameLength) {
    bad_ = true;
    return false;
  }
  if (end_ - begin_ < 4 + static_cast<size_t>(length)) {
    // Make room for the whole frame once, not a read's worth at a time.
    const size_t whole = 4 + static_cast<size_t>(length);
    // Resizing to the whole frame keeps every received byte, because fewer than that many are held
    // at this point.
    if (buffer_.size() - begin_ < whole) {
      compact();
      buffer_.resize(whole);
    }
    return false;
  }
  frame.channel = head[4];
  frame.type = head[5];
  frame.data = head + kFrameHeaderSize;
  frame.size = length - kMinFrameLength;
  begin_ += 4 + static_cast<size_t>(length);
  return true;
}

void FrameReader::compact() {
  // Up to 1 MiB stays allocated for the next reads.
  if (begin_ == end_ && buffer_.size() > kKeptBuffer) {
    // A large frame is over: give its memory back.
    std::vector<uint8_t>().swap(buffer_);
    begin_ = end_ = 0;
    return;
  }
  if (begin_ == 0) return;
  if (end_ > begin_) std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
}

}  // namespace tcp
}  // namespace orvel
}  // namespace platform

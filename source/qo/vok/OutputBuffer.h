// The byte sink of the XML writer, and one that collects into memory.
#pragma once

#include "qo/vok/AutoBuffer.h"
#include "qo/vok/BufferWrapper.h"
#include "qo/vok/Noncopyable.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {

class IOutputBuffer {
 public:
  virtual void write(const BufferWrapper& bytes) = 0;
  virtual ~IOutputBuffer();
};

class MemBufferOutputBuffer : public IOutputBuffer, public Noncopyable {
 public:
  explicit MemBufferOutputBuffer(u32 initialCapacity);
  ~MemBufferOutputBuffer() override;
  void write(const BufferWrapper& bytes) override;

  // The bytes written so far.
  AutoBuffer& buffer() { return buffer_; }
  const AutoBuffer& buffer() const { return buffer_; }

 private:
  AutoBuffer buffer_;
};

}  // namespace vok
}  // namespace qo

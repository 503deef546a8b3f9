/*
 * Collects written bytes in memory: each write is appended after the bytes already held, so they
 * stay in call order.
 */
#include "qo/vok/OutputBuffer.h"

namespace qo {
namespace vok {

IOutputBuffer::~IOutputBuffer() = default;

MemBufferOutputBuffer::MemBufferOutputBuffer(u32 initialCapacity) : buffer_(initialCapacity) {}
MemBufferOutputBuffer::~MemBufferOutputBuffer() = default;

void MemBufferOutputBuffer::write(const BufferWrapper& bytes) { buffer_.append(bytes.data, bytes.size); }

}  // namespace vok
}  // namespace qo

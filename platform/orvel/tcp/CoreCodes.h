// Result codes of the TCP core, and the limit of its send queues.
#pragma once

#include <cstddef>
#include <new>

#include "qo/vok/StatusChain.h"
#include "qo/vok/Types.h"

namespace platform {
namespace orvel {
namespace tcp {

const qo::vok::i32 kCoreOk = 0;
const qo::vok::i32 kCoreFail = static_cast<qo::vok::i32>(0x80004005u);
const qo::vok::i32 kCoreBadArgument = static_cast<qo::vok::i32>(0x80070057u);
const qo::vok::i32 kCoreOutOfMemory = static_cast<qo::vok::i32>(0x8007000Eu);
// Not connected yet, or the host not resolved yet.
const qo::vok::i32 kCoreNotYet = static_cast<qo::vok::i32>(0x8ABC0010u);
const qo::vok::i32 kCoreNotOffered = static_cast<qo::vok::i32>(0x8ABC0011u);
// Refused, unreachable, or a host that does not resolve.
const qo::vok::i32 kCoreUnreachable = static_cast<qo::vok::i32>(0x8ABC5003u);
const qo::vok::i32 kCoreBusy = static_cast<qo::vok::i32>(0x8ABC5004u);
const qo::vok::i32 kCorePeerClosed = static_cast<qo::vok::i32>(0x8ABC5006u);
const qo::vok::i32 kCoreClosed = static_cast<qo::vok::i32>(0x8ABC5007u);
// A read or write failed, or the peer broke the framing.
const qo::vok::i32 kCoreIoError = static_cast<qo::vok::i32>(0x8ABC5008u);

// A code with no message; a success has no details either.
inline void SetStatus(qo::vok::StatusChain& status, qo::vok::i32 code) {
  status.code = code;
  status.clearMessage();
  if (code == kCoreOk) status.clearDetail();
}

// The code of the exception being handled, from inside a catch block: out
// of memory, or a plain failure.
inline qo::vok::i32 CurrentExceptionCode() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kCoreOutOfMemory;
  } catch (...) {
    return kCoreFail;
  }
}

// Bytes a socket queues before send answers kCoreBusy; a send to an empty
// queue is always taken, however large.
size_t SendQueueLimit();

}  // namespace tcp
}  // namespace orvel
}  // namespace platform

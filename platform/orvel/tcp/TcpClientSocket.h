// A client socket of the TCP core: one non-blocking TCP connection carrying
// frames. The caller's calls only queue work, but for a frame the kernel
// takes at once when nothing waits before it; connecting, reading, the
// rest of the writing and every callback to the owner happen on the
// engine's I/O task, with no lock of the socket held while the owner is
// called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/orvel/XTCore.h"
#include "platform/orvel/tcp/FrameCodec.h"
#include "qo/vok/RefCounted.h"

namespace platform {
namespace orvel {
namespace tcp {

class Engine;

class TcpClientSocket
    : public qo::vok::RefCountedImplementation<qo::orvelXT::IOrvelXTClientSocket,
                                                qo::vok::RefCountedThreadSafePolicy> {
 public:
  TcpClientSocket(std::shared_ptr<Engine> engine,
                  const qo::vok::SmartPtr<qo::orvelXT::ISocketOwner>& owner);
  ~TcpClientSocket() override;

  // Starts the connection to address (first octet most significant) and
  // port; a connect that fails at once is reported by the I/O task.
  void start(uint32_t address, uint16_t port);

  void send(qo::vok::u8 channel, qo::vok::u8 type, const qo::vok::BufferWrapper& data, bool retry,
            qo::vok::u32 flags, qo::vok::StatusChain& status) override;
  void reserved3(qo::vok::StatusChain& status) override;
  VarData getProperty(qo::vok::u32 id, qo::vok::StatusChain& status) override;
  void reserved5(qo::vok::StatusChain& status) override;
  void reserved6(qo::vok::StatusChain& status) override;
  void reserved7(qo::vok::StatusChain& status) override;
  void flush(qo::vok::u32 flags, qo::vok::StatusChain& status) override;
  // Idempotent; never waits for the I/O task, which closes the descriptor.
  void close(qo::vok::StatusChain& status) override;

  // --- the I/O task's side
  int descriptor() const { return fd_; }
  // poll() events wanted now.
  short wantedEvents();
  // Handles what poll() reported; false once the socket has left the poll
  // set for good (its descriptor closed).
  bool onEvents(short revents);
  // The engine stops: the descriptor goes, no callback follows.
  void abandon();

 private:
  enum class Phase { Connecting, Connected, Ended };

  // Under lock_ with nothing queued: the frame's bytes the kernel took at
  // once, without waiting.
  size_t sendNow(qo::vok::u8 channel, qo::vok::u8 type, const uint8_t* data, uint32_t size);
  void onConnecting(short revents);
  void readAvailable();
  void writeQueued();
  // Closes the descriptor and tells the owner state 6 with code.
  void end(qo::vok::i32 code);
  void closeDescriptor();
  void closeDescriptorLocked();
  void tellOwner(qo::vok::u32 state, qo::vok::i32 code);
  qo::vok::SmartPtr<qo::orvelXT::ISocketOwner> currentOwner();

  const std::shared_ptr<Engine> engine_;
  std::mutex lock_;
  qo::vok::SmartPtr<qo::orvelXT::ISocketOwner> owner_;  // until close
  int fd_ = -1;                                          // written by start and the I/O task
  int startError_ = 0;
  Phase phase_ = Phase::Connecting;
  bool closed_ = false;
  qo::vok::i32 endCode_ = 0;
  std::deque<std::vector<uint8_t>> out_;
  size_t outOffset_ = 0;  // written part of out_.front()
  size_t outBytes_ = 0;   // unwritten bytes in out_
  uint32_t hostAddress_ = 0, peerAddress_ = 0;
  uint16_t hostPort_ = 0, peerPort_ = 0;
  FrameReader reader_;  // the I/O task's alone
};

}  // namespace tcp
}  // namespace orvel
}  // namespace platform

// State shared by the kernel emulation's files: the preemption lock, the
// calling task's record and the tick length. Not for code outside platform/.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vxworks.h"

namespace platform {
namespace detail {

struct TaskRecord {
  TASK_ID id = 0;
  std::string name;  // whole, however long; the host thread sees 15 chars
  int priority = 100;
  int options = 0;
  size_t stackSize = 0;  // as requested (spawned) or as measured (adopted)
  bool spawned = false;
  FUNCPTR entry = nullptr;
  _Vx_usr_arg_t args[10] = {};
};

// The record of the calling thread; a thread that taskSpawn did not start is
// adopted on first use and forgotten when it exits.
TaskRecord& currentTask();

// A kernel call in progress. Entering waits until no other task holds the
// preemption lock; taskLock in turn waits until every call entered before it
// has left. Calls on different objects share nothing else, so they do not
// contend. A call leaves before it blocks (leave()) and at its end.
class KernelCall {
 public:
  explicit KernelCall(TASK_ID self);
  ~KernelCall() { leave(); }
  KernelCall(const KernelCall&) = delete;
  KernelCall& operator=(const KernelCall&) = delete;
  void leave();

 private:
  TASK_ID self_;
  bool inside_;
};

// Outside a kernel call: waits until no other task holds the preemption lock.
void waitRunnable(TASK_ID self);
// Inside a kernel call, about to block, or as a task ends: gives up the
// preemption lock and returns the depth it held (0 when it held none) for
// regainAfterBlock.
int releaseForBlock(TASK_ID self);
// Back from a block, outside the call: waits until runnable and takes the
// lock back at `depth`.
void regainAfterBlock(TASK_ID self, int depth);

// Kernel ticks as host time at the current tick length (0 for ticks <= 0).
std::chrono::milliseconds ticksToDuration(int64_t ticks);

}  // namespace detail
}  // namespace platform

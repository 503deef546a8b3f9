// State shared by the kernel emulation's files: the kernel lock, the
// preemption lock, the calling task's record and the tick length. Not for
// code outside platform/.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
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

// One lock guards every semaphore and the preemption lock, so a task's test
// of some state and its block on a semaphore form one step for other tasks.
std::mutex& kernelMutex();

// Waits until no other task holds the preemption lock: a task does not run
// while another has preemption locked. kernelMutex() is held through `lock`.
void waitRunnable(std::unique_lock<std::mutex>& lock, TASK_ID self);
// A task about to block gives up the preemption lock; returns the depth it
// held (0 when it held none) for regainAfterBlock.
int releaseForBlock(TASK_ID self);
// Back from a block: waits until runnable and takes the lock back at `depth`.
void regainAfterBlock(std::unique_lock<std::mutex>& lock, TASK_ID self, int depth);
// A task that ends while holding the preemption lock lets it go.
void releaseOnExit(TASK_ID self);

// Kernel ticks as host time at the current tick length (0 for ticks <= 0).
std::chrono::milliseconds ticksToDuration(int64_t ticks);

}  // namespace detail
}  // namespace platform

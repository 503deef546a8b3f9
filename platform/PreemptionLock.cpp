// The preemption lock. The host runs tasks truly in parallel, so "no other
// task runs" becomes "no other task gets through a kernel call": every
// semaphore operation, delay and lock waits in waitRunnable. That is what
// callers rely on: a test of shared state followed by a block on a semaphore,
// both under taskLock, cannot be split by another task's semGive or semFlush.
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/KernelInternal.h"
#include "platform/vxworks.h"

namespace platform {
namespace detail {

namespace {
struct Preemption {
  TASK_ID owner = 0;
  int depth = 0;
  std::condition_variable freed;
};
Preemption& preemption() {
  // Never destroyed: tasks may still run while static destructors do.
  static Preemption* p = new Preemption;
  return *p;
}
}  // namespace

std::mutex& kernelMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

void waitRunnable(std::unique_lock<std::mutex>& lock, TASK_ID self) {
  Preemption& p = preemption();
  while (p.owner != 0 && p.owner != self) p.freed.wait(lock);
}

int releaseForBlock(TASK_ID self) {
  Preemption& p = preemption();
  if (p.owner != self) return 0;
  int depth = p.depth;
  p.owner = 0;
  p.depth = 0;
  p.freed.notify_all();
  return depth;
}

void regainAfterBlock(std::unique_lock<std::mutex>& lock, TASK_ID self, int depth) {
  waitRunnable(lock, self);
  if (depth > 0) {
    Preemption& p = preemption();
    p.owner = self;
    p.depth = depth;
  }
}

void releaseOnExit(TASK_ID self) {
  std::lock_guard<std::mutex> guard(kernelMutex());
  releaseForBlock(self);
}

}  // namespace detail
}  // namespace platform

using platform::detail::kernelMutex;
using platform::detail::preemption;

extern "C" {

STATUS taskLock(void) {
  TASK_ID self = platform::detail::currentTask().id;
  std::unique_lock<std::mutex> lock(kernelMutex());
  platform::detail::waitRunnable(lock, self);
  auto& p = preemption();
  p.owner = self;
  ++p.depth;
  return OK;
}

STATUS taskUnlock(void) {
  TASK_ID self = platform::detail::currentTask().id;
  {
    std::lock_guard<std::mutex> guard(kernelMutex());
    auto& p = preemption();
    if (p.owner == self) {
      if (--p.depth == 0) {
        p.owner = 0;
        p.freed.notify_all();
      }
      return OK;
    }
  }
  errno = S_objLib_OBJ_UNAVAILABLE;  // not held by the caller
  return ERROR;
}

}  // extern "C"

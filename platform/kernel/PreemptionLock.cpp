// The preemption lock. The host runs tasks truly in parallel, so "no other
// task runs" becomes "no other task gets through a kernel call": every
// semaphore operation, delay and lock is a KernelCall, which does not start
// while another task holds the lock, and taskLock does not return before the
// calls already under way are through. That is what callers rely on: a test
// of shared state followed by a block on a semaphore, both under taskLock,
// cannot be split by another task's semGive or semFlush.
//
// Without a holder a call costs two atomic operations on a counter of its
// own task's slot and two reads of the owner: calls of different tasks on
// different semaphores share no lock.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/kernel/KernelInternal.h"
#include "platform/vxworks.h"

namespace platform {
namespace detail {

namespace {

constexpr uint32_t kSlots = 64;

// Calls under way, counted per slot of task ids; one cache line each.
struct alignas(64) Slot {
  std::atomic<int> calls{0};
};

struct Preemption {
  std::atomic<TASK_ID> owner{0};
  int depth = 0;  // under lock
  std::mutex lock;
  // Owner let go, or a call left while someone waits for the lock.
  std::condition_variable changed;
  Slot slots[kSlots];
};

Preemption& preemption() {
  // Never destroyed: tasks may still run while static destructors do.
  static Preemption* p = new Preemption;
  return *p;
}

Slot& slotOf(Preemption& p, TASK_ID self) {
  return p.slots[static_cast<uint32_t>(self) % kSlots];
}

bool othersRunnable(const Preemption& p, TASK_ID self) {
  const TASK_ID owner = p.owner.load();
  return owner == 0 || owner == self;
}

bool noCallUnderWay(const Preemption& p) {
  for (const Slot& s : p.slots)
    if (s.calls.load() != 0) return false;
  return true;
}

// Under p.lock, with no holder: the caller becomes the holder at `depth`
// once the calls entered before are through. The caller is in no call.
void takeOver(Preemption& p, std::unique_lock<std::mutex>& lock, TASK_ID self, int depth) {
  p.owner.store(self);
  p.depth = depth;
  while (!noCallUnderWay(p)) p.changed.wait(lock);
}

void letGo(Preemption& p) {
  p.owner.store(0);
  p.depth = 0;
  p.changed.notify_all();
}

}  // namespace

KernelCall::KernelCall(TASK_ID self) : self_(self), inside_(true) {
  Preemption& p = preemption();
  Slot& slot = slotOf(p, self);
  for (;;) {
    // Counted first, owner read second; taskLock does the opposite, so one
    // of the two always sees the other.
    slot.calls.fetch_add(1);
    if (othersRunnable(p, self)) return;
    slot.calls.fetch_sub(1);
    std::unique_lock<std::mutex> lock(p.lock);
    p.changed.notify_all();  // a taskLock may wait for this slot
    while (!othersRunnable(p, self)) p.changed.wait(lock);
  }
}

void KernelCall::leave() {
  if (!inside_) return;
  inside_ = false;
  Preemption& p = preemption();
  slotOf(p, self_).calls.fetch_sub(1);
  if (!othersRunnable(p, self_)) {
    std::lock_guard<std::mutex> guard(p.lock);
    p.changed.notify_all();
  }
}

void waitRunnable(TASK_ID self) {
  Preemption& p = preemption();
  if (othersRunnable(p, self)) return;
  std::unique_lock<std::mutex> lock(p.lock);
  while (!othersRunnable(p, self)) p.changed.wait(lock);
}

int releaseForBlock(TASK_ID self) {
  Preemption& p = preemption();
  // Only the holder itself changes an owner that is itself.
  if (p.owner.load() != self) return 0;
  std::lock_guard<std::mutex> guard(p.lock);
  const int depth = p.depth;
  letGo(p);
  return depth;
}

void regainAfterBlock(TASK_ID self, int depth) {
  if (depth == 0) {
    waitRunnable(self);
    return;
  }
  Preemption& p = preemption();
  std::unique_lock<std::mutex> lock(p.lock);
  while (p.owner.load() != 0) p.changed.wait(lock);
  takeOver(p, lock, self, depth);
}

}  // namespace detail
}  // namespace platform

using platform::detail::preemption;

extern "C" {

STATUS taskLock(void) {
  TASK_ID self = platform::detail::currentTask().id;
  auto& p = preemption();
  std::unique_lock<std::mutex> lock(p.lock);
  while (!platform::detail::othersRunnable(p, self)) p.changed.wait(lock);
  if (p.owner.load() == self) {
    ++p.depth;
  } else {
    platform::detail::takeOver(p, lock, self, 1);
  }
  return OK;
}

STATUS taskUnlock(void) {
  TASK_ID self = platform::detail::currentTask().id;
  {
    auto& p = preemption();
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.owner.load() == self) {
      if (--p.depth == 0) platform::detail::letGo(p);
      return OK;
    }
  }
  errno = S_objLib_OBJ_UNAVAILABLE;  // not held by the caller
  return ERROR;
}

}  // extern "C"

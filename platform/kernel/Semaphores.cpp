// Binary and recursive mutex semaphores. Built from a striped host mutex and
// a condition variable per blocked task rather than from pthread mutexes: the
// kernel's queueing order, semFlush and the preemption lock's hand-over need
// a wait queue of our own, and a recursive priority-inheritance pthread mutex
// is not dependable under qemu-user. A semaphore's state is guarded by the
// stripe its address falls in, which outlives it, so a task woken by
// semDelete never touches freed memory.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/kernel/KernelInternal.h"
#include "platform/vxworks.h"

namespace {

struct Waiter {
  TASK_ID task = 0;
  int priority = 0;
  std::condition_variable wake;
  bool done = false;
  STATUS result = OK;
  int error = 0;
};

}  // namespace

struct PlatformSemaphore {
  // Keeps the fields of neighbouring semaphores off one cache line, so that
  // tasks on them do not slow each other (the plain new gives no alignment).
  char separation[64];
  bool mutex = false;
  int options = 0;
  bool full = false;     // binary: available
  TASK_ID owner = 0;     // mutex: holder, 0 when free
  uint32_t depth = 0;    // mutex: times taken by the holder
  std::vector<Waiter*> waiters;  // in the order they are to be woken
};

namespace {

using platform::detail::KernelCall;

// A prime count, so that semaphores allocated at any power-of-two stride
// still fall in different stripes.
constexpr uintptr_t kStripes = 251;

struct alignas(64) Stripe {
  std::mutex lock;
  // Ids handed out in this stripe and not yet deleted, so a stale or wrong id
  // fails with S_objLib_OBJ_ID_ERROR instead of touching freed memory.
  std::unordered_set<PlatformSemaphore*> live;
};

Stripe& stripeOf(const PlatformSemaphore* sem) {
  // Never destroyed: tasks may still run while static destructors do.
  static Stripe* stripes = new Stripe[kStripes];
  return stripes[(reinterpret_cast<uintptr_t>(sem) >> 4) % kStripes];
}

bool isLive(const Stripe& stripe, PlatformSemaphore* sem) {
  return sem != nullptr && stripe.live.count(sem) != 0;
}

// False, the queue as it was, when it has no room for one more.
bool enqueue(PlatformSemaphore* sem, Waiter* w) {
  auto& q = sem->waiters;
  try {
    if ((sem->options & SEM_Q_PRIORITY) != 0) {
      // Smaller number is more urgent; equal priorities stay first come.
      auto it = q.begin();
      while (it != q.end() && (*it)->priority <= w->priority) ++it;
      q.insert(it, w);
    } else {
      q.push_back(w);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void dequeue(PlatformSemaphore* sem, Waiter* w) {
  auto& q = sem->waiters;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (*it == w) {
      q.erase(it);
      return;
    }
  }
}

void finish(Waiter* w, STATUS result, int error) {
  w->done = true;
  w->result = result;
  w->error = error;
  w->wake.notify_one();
}

Waiter* popFirst(PlatformSemaphore* sem) {
  Waiter* w = sem->waiters.front();
  sem->waiters.erase(sem->waiters.begin());
  return w;
}

bool tryAcquire(PlatformSemaphore* sem, TASK_ID self) {
  if (!sem->mutex) {
    if (!sem->full) return false;
    sem->full = false;
    return true;
  }
  if (sem->owner == 0) {
    sem->owner = self;
    sem->depth = 1;
    return true;
  }
  if (sem->owner == self) {
    ++sem->depth;
    return true;
  }
  return false;
}

SEM_ID create(bool mutex, int options, bool full) {
  auto* sem = new (std::nothrow) PlatformSemaphore;
  if (sem == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  sem->mutex = mutex;
  sem->options = options;
  sem->full = full;
  try {
    Stripe& stripe = stripeOf(sem);
    std::lock_guard<std::mutex> guard(stripe.lock);
    stripe.live.insert(sem);
  } catch (const std::bad_alloc&) {
    delete sem;
    errno = ENOMEM;
    return nullptr;
  }
  return sem;
}

}  // namespace

extern "C" {

SEM_ID semBCreate(int options, int initialState) {
  if ((initialState != SEM_EMPTY && initialState != SEM_FULL) ||
      (options & (SEM_DELETE_SAFE | SEM_INVERSION_SAFE)) != 0) {
    errno = S_semLib_INVALID_OPTION;
    return nullptr;
  }
  return create(false, options, initialState == SEM_FULL);
}

SEM_ID semMCreate(int options) {
  // Priority inheritance needs a priority-ordered queue.
  if ((options & SEM_INVERSION_SAFE) != 0 && (options & SEM_Q_PRIORITY) == 0) {
    errno = S_semLib_INVALID_OPTION;
    return nullptr;
  }
  return create(true, options, false);
}

STATUS semTake(SEM_ID sem, int timeoutTicks) {
  platform::detail::TaskRecord& self = platform::detail::currentTask();
  STATUS result = OK;
  int error = 0;
  {
    KernelCall call(self.id);
    Stripe& stripe = stripeOf(sem);
    std::unique_lock<std::mutex> lock(stripe.lock);
    if (!isLive(stripe, sem)) {
      result = ERROR;
      error = S_objLib_OBJ_ID_ERROR;
    } else if (tryAcquire(sem, self.id)) {
      result = OK;
    } else if (timeoutTicks == NO_WAIT) {
      result = ERROR;
      error = S_objLib_OBJ_UNAVAILABLE;
    } else {
      Waiter w;
      w.task = self.id;
      w.priority = self.priority;
      if (!enqueue(sem, &w)) {
        // No room to queue the caller: it hears of it, nothing was given up.
        result = ERROR;
        error = ENOMEM;
      } else {
        int held = platform::detail::releaseForBlock(self.id);
        call.leave();
        if (timeoutTicks < 0) {  // WAIT_FOREVER, or a count too big to be meant
          while (!w.done) w.wake.wait(lock);
        } else {
          auto deadline = std::chrono::steady_clock::now() +
                          platform::detail::ticksToDuration(timeoutTicks);
          while (!w.done) {
            if (w.wake.wait_until(lock, deadline) == std::cv_status::timeout && !w.done) {
              // Not given, flushed or deleted meanwhile: the semaphore still
              // lives and still queues us.
              dequeue(sem, &w);
              w.done = true;
              w.result = ERROR;
              w.error = S_objLib_OBJ_TIMEOUT;
            }
          }
        }
        lock.unlock();
        platform::detail::regainAfterBlock(self.id, held);
        result = w.result;
        error = w.error;
      }
    }
  }
  if (result != OK) errno = error;
  return result;
}

STATUS semGive(SEM_ID sem) {
  TASK_ID self = platform::detail::currentTask().id;
  int error = 0;
  {
    KernelCall call(self);
    Stripe& stripe = stripeOf(sem);
    std::lock_guard<std::mutex> guard(stripe.lock);
    if (!isLive(stripe, sem)) {
      error = S_objLib_OBJ_ID_ERROR;
    } else if (!sem->mutex) {
      if (sem->waiters.empty()) {
        sem->full = true;
      } else {
        finish(popFirst(sem), OK, 0);
      }
    } else if (sem->owner != self) {
      error = S_semLib_INVALID_OPERATION;
    } else if (--sem->depth == 0) {
      if (sem->waiters.empty()) {
        sem->owner = 0;
      } else {
        Waiter* next = popFirst(sem);
        sem->owner = next->task;
        sem->depth = 1;
        finish(next, OK, 0);
      }
    }
  }
  if (error != 0) {
    errno = error;
    return ERROR;
  }
  return OK;
}

STATUS semFlush(SEM_ID sem) {
  TASK_ID self = platform::detail::currentTask().id;
  int error = 0;
  {
    KernelCall call(self);
    Stripe& stripe = stripeOf(sem);
    std::lock_guard<std::mutex> guard(stripe.lock);
    if (!isLive(stripe, sem)) {
      error = S_objLib_OBJ_ID_ERROR;
    } else if (sem->mutex) {
      error = S_semLib_INVALID_OPERATION;
    } else {
      for (Waiter* w : sem->waiters) finish(w, OK, 0);
      sem->waiters.clear();
    }
  }
  if (error != 0) {
    errno = error;
    return ERROR;
  }
  return OK;
}

STATUS semDelete(SEM_ID sem) {
  TASK_ID self = platform::detail::currentTask().id;
  {
    KernelCall call(self);
    Stripe& stripe = stripeOf(sem);
    std::lock_guard<std::mutex> guard(stripe.lock);
    if (isLive(stripe, sem)) {
      stripe.live.erase(sem);
      // Blocked tasks come back with ERROR and touch only their own record.
      for (Waiter* w : sem->waiters) finish(w, ERROR, S_objLib_OBJ_DELETED);
      delete sem;
      return OK;
    }
  }
  errno = S_objLib_OBJ_ID_ERROR;
  return ERROR;
}

}  // extern "C"

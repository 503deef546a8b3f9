// Binary and recursive mutex semaphores. Built from one kernel mutex and a
// condition variable per blocked task rather than from pthread mutexes: the
// kernel's queueing order, semFlush and the preemption lock's hand-over need
// a wait queue of our own, and a recursive priority-inheritance pthread mutex
// is not dependable under qemu-user.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/KernelInternal.h"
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
  bool mutex = false;
  int options = 0;
  bool full = false;     // binary: available
  TASK_ID owner = 0;     // mutex: holder, 0 when free
  uint32_t depth = 0;    // mutex: times taken by the holder
  std::vector<Waiter*> waiters;  // in the order they are to be woken
};

namespace {

using platform::detail::kernelMutex;

// Ids handed out and not yet deleted, so a stale or wrong id fails with
// S_objLib_OBJ_ID_ERROR instead of touching freed memory.
std::unordered_set<PlatformSemaphore*>& liveSemaphores() {
  static auto* live = new std::unordered_set<PlatformSemaphore*>;
  return *live;
}

bool isLive(PlatformSemaphore* sem) {
  return sem != nullptr && liveSemaphores().count(sem) != 0;
}

void enqueue(PlatformSemaphore* sem, Waiter* w) {
  auto& q = sem->waiters;
  if ((sem->options & SEM_Q_PRIORITY) != 0) {
    // Smaller number is more urgent; equal priorities stay first come.
    auto it = q.begin();
    while (it != q.end() && (*it)->priority <= w->priority) ++it;
    q.insert(it, w);
  } else {
    q.push_back(w);
  }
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
    std::lock_guard<std::mutex> guard(kernelMutex());
    liveSemaphores().insert(sem);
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
    std::unique_lock<std::mutex> lock(kernelMutex());
    platform::detail::waitRunnable(lock, self.id);
    if (!isLive(sem)) {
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
      enqueue(sem, &w);
      int held = platform::detail::releaseForBlock(self.id);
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
      platform::detail::regainAfterBlock(lock, self.id, held);
      result = w.result;
      error = w.error;
    }
  }
  if (result != OK) errno = error;
  return result;
}

STATUS semGive(SEM_ID sem) {
  TASK_ID self = platform::detail::currentTask().id;
  int error = 0;
  {
    std::unique_lock<std::mutex> lock(kernelMutex());
    platform::detail::waitRunnable(lock, self);
    if (!isLive(sem)) {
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
    std::unique_lock<std::mutex> lock(kernelMutex());
    platform::detail::waitRunnable(lock, self);
    if (!isLive(sem)) {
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
    std::unique_lock<std::mutex> lock(kernelMutex());
    platform::detail::waitRunnable(lock, self);
    if (isLive(sem)) {
      liveSemaphores().erase(sem);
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

#include "qo/vok/osdep/Event.h"

#include <atomic>
#include <climits>

#include "platform/vxworks.h"
#include "qo/vok/osdep/OSException.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char* const kFile = "qo/vok/osdep/Event";
constexpr u32 kLineCreate = 47;

// The error number tells a timed-out take that still answered OK apart.
bool TimedTake(SEM_ID semaphore, u32 ticks) {
  // Counts beyond the kernel's int mean no limit to it as well.
  const int timeout = ticks > static_cast<u32>(INT_MAX) ? WAIT_FOREVER : static_cast<int>(ticks);
  errnoSet(0);
  if (semTake(semaphore, timeout) != OK) return false;
  return errnoGet() != S_objLib_OBJ_TIMEOUT;
}

}  // namespace

// A manual-reset event's state is `signalled` alone: its semaphore is only
// flushed, never given. Its waits test the flag and block under the
// preemption lock, which the kernel gives up while the task is blocked, so a
// set() cannot fall between the test and the block. The flag is atomic
// because on this host a setter runs in parallel with the test.
struct Event::Record {
  SEM_ID semaphore;
  bool manualReset;
  std::atomic<bool> signalled;
};

Event::Event(bool manualReset, bool initiallySignalled)
    : record_(new Record{nullptr, manualReset, {manualReset && initiallySignalled}}) {
  record_->semaphore = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
  if (record_->semaphore == nullptr) {
    const int err = errnoGet();
    delete record_;
    record_ = nullptr;
    exception::Throw<OSException>(kFile, kLineCreate, NString("semBCreate failed"),
                                  static_cast<u32>(err));
  }
  if (!manualReset && initiallySignalled) semGive(record_->semaphore);
}

Event::~Event() {
  if (record_ == nullptr) return;
  semDelete(record_->semaphore);
  delete record_;
  record_ = nullptr;
}

void Event::set() {
  if (record_->manualReset) {
    record_->signalled = true;
    semFlush(record_->semaphore);
  } else {
    semGive(record_->semaphore);
  }
}

void Event::reset() {
  if (record_->manualReset) {
    record_->signalled = false;
  } else {
    semTake(record_->semaphore, NO_WAIT);
  }
}

void Event::wait() {
  if (!record_->manualReset) {
    semTake(record_->semaphore, WAIT_FOREVER);
    return;
  }
  taskLock();
  if (!record_->signalled) semTake(record_->semaphore, WAIT_FOREVER);
  taskUnlock();
}

bool Event::wait(u32 ticks) {
  if (ticks == kInfinite) {
    wait();
    return true;
  }
  if (!record_->manualReset) return TimedTake(record_->semaphore, ticks);
  taskLock();
  const bool result = record_->signalled || TimedTake(record_->semaphore, ticks);
  taskUnlock();
  return result;
}

bool Event::tryWait() { return wait(0); }

}  // namespace osdep
}  // namespace vok
}  // namespace qo

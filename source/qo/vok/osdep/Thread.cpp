#include "qo/vok/osdep/Thread.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "qo/vok/Exception.h"
#include "qo/vok/ReportUnexpectedException.h"
#include "qo/vok/osdep/PosixError.h"

extern "C" {
qo::vok::u32 qo_vok_osdep_Thread_DisableStackProfiling = 0;
}

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char* const kFile = "qo/vok/osdep/Thread";
const u32 kLineStartedTwice = 506;
const u32 kLineNoDoneSemaphore = 512;
const u32 kLineNoStartSemaphore = 517;
const u32 kLineNoTaskInfo = 524;
const u32 kLineNoTask = 569;
const u32 kLineProcThrew = 590;       // a standard exception
const u32 kLineProcThrewOther = 592;  // anything else
const u32 kLineJoinSelf = 620;

const int kVxFpTask = 0x01000000;
const int kVxNoStackFill = 0x100;
const i32 kMinimumStack = 0x8000;
const u32 kSpawnLevel = 4;  // 100 among the levels

// Names of unnamed threads; tasks may start threads side by side.
std::atomic<u32> threadCount(0);

// Deletes the semaphores of a start that failed, keeping the kernel's error
// number for the exception.
void DropSemaphores(SEM_ID& done, SEM_ID& start) {
  const int err = errnoGet();
  if (start != nullptr) semDelete(start);
  if (done != nullptr) semDelete(done);
  start = nullptr;
  done = nullptr;
  errnoSet(err);
}

}  // namespace

Thread::Thread()
    : taskId_(0),
      doneSemaphore_(nullptr),
      joined_(false),
      started_(false),
      priorities_{255, 200, 110, 105, 100, 90, 80} {}

Thread::~Thread() {}

void Thread::start(const char* name, u32 stackSize) {
  if (started_) exception::Throw<exception::InvalidOperation>(kFile, kLineStartedTwice);
  started_ = true;
  joined_ = false;

  SEM_ID done = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
  SEM_ID startSemaphore = nullptr;
  // On any failure nothing is left that a join could wait on.
  auto fail = [&](u32 line) {
    DropSemaphores(done, startSemaphore);
    doneSemaphore_ = nullptr;
    started_ = false;
    exception::Throw<PosixError>(kFile, line);
  };
  if (done == nullptr) fail(kLineNoDoneSemaphore);
  startSemaphore = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
  if (startSemaphore == nullptr) fail(kLineNoStartSemaphore);

  if (stackSize == 0) {
    TASK_DESC self;
    if (taskInfoGet(taskIdSelf(), &self) != OK) fail(kLineNoTaskInfo);
    stackSize = static_cast<u32>(self.td_stackSize);
  }
  if (static_cast<i32>(stackSize) < kMinimumStack) stackSize = static_cast<u32>(kMinimumStack);

  char generated[32];
  if (name == nullptr) {
    do {
      std::snprintf(generated, sizeof generated, "tQoVok%d",
                    static_cast<int>(threadCount.fetch_add(1, std::memory_order_relaxed)));
    } while (taskNameToId(generated) != ERROR);
    name = generated;
  }

  int options = kVxFpTask;
  if (qo_vok_osdep_Thread_DisableStackProfiling != 0) options |= kVxNoStackFill;

  // The task waits for the start semaphore, so it sees both fields set.
  doneSemaphore_ = done;
  const TASK_ID id = taskSpawn(name, static_cast<int>(priorities_[kSpawnLevel]), options,
                               stackSize, thread_func, reinterpret_cast<_Vx_usr_arg_t>(this),
                               reinterpret_cast<_Vx_usr_arg_t>(startSemaphore), 0, 0, 0, 0, 0, 0,
                               0, 0);
  if (id == ERROR) fail(kLineNoTask);
  taskId_ = id;
  semGive(startSemaphore);
}

i32 Thread::runProc() {
  try {
    return proc();
  } catch (const std::exception& e) {
    return static_cast<i32>(exception::ReportUnexpectedException(&e, kFile, kLineProcThrew));
  } catch (...) {
    return static_cast<i32>(
        exception::ReportUnexpectedException(nullptr, kFile, kLineProcThrewOther));
  }
}

int thread_func(_Vx_usr_arg_t thread, _Vx_usr_arg_t startSemaphore, _Vx_usr_arg_t,
                _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                _Vx_usr_arg_t, _Vx_usr_arg_t) {
  Thread* self = reinterpret_cast<Thread*>(thread);
  SEM_ID started = reinterpret_cast<SEM_ID>(startSemaphore);
  semTake(started, WAIT_FOREVER);
  semDelete(started);
  const i32 result = self->runProc();
  // The last touch of the object: a joiner may destroy it right after.
  semGive(self->doneSemaphore_);
  return result;
}

void Thread::join() {
  if (doneSemaphore_ == nullptr) return;
  taskLock();
  if (!joined_ && taskIdSelf() == taskId_) {
    taskUnlock();
    exception::Throw<exception::InvalidOperation>(kFile, kLineJoinSelf);
  }
  if (!joined_) {
    SEM_ID done = doneSemaphore_;
    semTake(done, WAIT_FOREVER);
    // The first joiner back releases every other task blocked in join();
    // those find joined set and leave the semaphore alone.
    if (!joined_) {
      joined_ = true;
      semFlush(done);
    }
  }
  taskUnlock();
}

void Thread::joinAndClose() {
  join();
  if (doneSemaphore_ != nullptr) {
    semDelete(doneSemaphore_);
    doneSemaphore_ = nullptr;
  }
  started_ = false;
}

void Thread::yield() { taskDelay(0); }

void Sleep(u32 ticks) { taskDelay(static_cast<int>(ticks)); }

}  // namespace osdep
}  // namespace vok
}  // namespace qo

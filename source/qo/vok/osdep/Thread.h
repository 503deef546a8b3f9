// The base of every task the system starts. A derived class supplies the
// body as proc(); start() spawns a kernel task for it, the body begins only
// once start() has stored the task's id, and any number of tasks may wait
// for its end with join(). A derived destructor stops its task by its own
// means and calls joinAndClose() before the base part goes.
#pragma once

#include "platform/vxworks.h"
#include "qo/vok/Types.h"

extern "C" {
// Non-zero spawns tasks without filling their stacks; 0 at load.
extern qo::vok::u32 qo_vok_osdep_Thread_DisableStackProfiling;
}

namespace qo {
namespace vok {
namespace osdep {

int thread_func(_Vx_usr_arg_t thread, _Vx_usr_arg_t startSemaphore, _Vx_usr_arg_t,
                _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                _Vx_usr_arg_t, _Vx_usr_arg_t);

class Thread {
 public:
  Thread();
  virtual ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Spawns the task at priority 100. name null: the first free "tQoVok<n>";
  // stackSize 0: the calling task's own; at least 32768 bytes either way.
  // PosixError when the kernel refuses, leaving the thread not started;
  // InvalidOperation when it is started already (joinAndClose() first).
  void start(const char* name = nullptr, u32 stackSize = 0);

  // Blocks until proc() has returned; at once when that was seen already or
  // the thread was never started. InvalidOperation from the thread's own
  // task, which would wait for itself.
  void join();
  // join(), then the thread may be started again.
  void joinAndClose();

  // The task id; 0 before start().
  TASK_ID getTaskId() const { return taskId_; }
  bool isStarted() const { return started_; }

  // Lets other ready tasks of the same priority run.
  static void yield();

 protected:
  // The task's body and exit value. An exception out of it is reported as an
  // unexpected exception and its code becomes the exit value.
  virtual i32 proc() = 0;

 private:
  friend int thread_func(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                         _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                         _Vx_usr_arg_t, _Vx_usr_arg_t);
  i32 runProc();

  TASK_ID taskId_;
  SEM_ID doneSemaphore_;
  bool joined_;
  bool started_;
  u32 priorities_[7];  // lowest to highest
};

// Delays the calling task by the given kernel ticks.
void Sleep(u32 ticks);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

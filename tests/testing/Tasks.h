// Runs a closure as a kernel task, for tests that need several tasks; waiting
// for them is in TickWait.h.
#pragma once

#include <functional>
#include <utility>

#include "platform/vxworks.h"
#include "testing/TickWait.h"

namespace testing_support {

inline int runClosure(_Vx_usr_arg_t closure, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                      _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                      _Vx_usr_arg_t) {
  auto* body = reinterpret_cast<std::function<void()>*>(closure);
  (*body)();
  delete body;
  return 0;
}

inline TASK_ID spawnTask(const char* name, int priority, std::function<void()> body) {
  auto* closure = new std::function<void()>(std::move(body));
  TASK_ID id = taskSpawn(name, priority, 0, 32768, runClosure,
                         reinterpret_cast<_Vx_usr_arg_t>(closure), 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (id == ERROR) delete closure;
  return id;
}

}  // namespace testing_support

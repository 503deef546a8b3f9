// Runs a closure as a kernel task, for tests that need several tasks.
#pragma once

#include <functional>
#include <utility>

#include "platform/vxworks.h"

namespace platform_test {

// Long enough never to be reached by a passing test, even under qemu; a
// broken test fails after it rather than hanging.
constexpr int kLongWait = 60000;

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

// Polls tick by tick until `done` holds; false when kLongWait ticks pass.
template <typename Pred>
bool waitUntil(Pred done) {
  for (int i = 0; i < kLongWait; ++i) {
    if (done()) return true;
    taskDelay(1);
  }
  return done();
}

}  // namespace platform_test

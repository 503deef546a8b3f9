// Tasks over pthreads, with a registry of our own for ids and whole names.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/kernel/KernelInternal.h"
#include "platform/vxworks.h"

namespace platform {
namespace detail {
namespace {

// Smallest host stack a task gets, whatever it asks for: 32-bit PowerPC glibc
// refuses less than 128 KiB, and the sanitizers need much more than the
// controller would. taskInfoGet still reports the size that was asked for.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMinHostStack = 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kMinHostStack = 1024 * 1024;
#else
constexpr size_t kMinHostStack = 256 * 1024;
#endif
#else
constexpr size_t kMinHostStack = 256 * 1024;
#endif

constexpr size_t kHostNameLimit = 15;  // Linux thread names, without the NUL

// nextId is atomic, so an id is drawn without the lock, which guards the map alone. Ids start at
// 0x10001, clear of 0, which taskInfoGet takes to mean the caller.
struct Registry {
  std::mutex lock;
  std::map<TASK_ID, TaskRecord*> tasks;
  std::atomic<TASK_ID> nextId{0x10001};
};
Registry& registry() {
  // Never destroyed: tasks may outlive static destructors.
  static Registry* r = new Registry;
  return *r;
}

thread_local TaskRecord* tCurrent = nullptr;

// Takes the record out of the map under the lock before freeing it, so a lookup that holds the
// lock cannot meet a freed record. The caller must not hold the lock, nor use the record
// afterwards.
void forget(TaskRecord* record) {
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.tasks.erase(record->id);
  }
  delete record;
}

// An adopted thread's record goes when the thread ends.
pthread_key_t adoptedKey;
// Runs as the key's destructor on the ending thread. taskMain sets no key, so a spawned task's
// record is freed once, by taskMain itself.
void forgetAdopted(void* p) {
  auto* record = static_cast<TaskRecord*>(p);
  releaseForBlock(record->id);  // a task that ends lets the preemption lock go
  if (tCurrent == record) tCurrent = nullptr;
  forget(record);
}
pthread_once_t adoptedKeyOnce = PTHREAD_ONCE_INIT;
void makeAdoptedKey() { pthread_key_create(&adoptedKey, forgetAdopted); }

// Asks for the running thread's own stack size, then for the default of new threads, then settles
// for 8 MiB; between the steps 0 stands for not known.
size_t measuredStackSize() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    if (pthread_attr_getstacksize(&attr, &size) != 0) size = 0;
    pthread_attr_destroy(&attr);
  }
  if (size == 0 && pthread_attr_init(&attr) == 0) {
    if (pthread_attr_getstacksize(&attr, &size) != 0) size = 0;
    pthread_attr_destroy(&attr);
  }
  return size != 0 ? size : 8 * 1024 * 1024;
}

// Gives a thread that taskSpawn did not start a record under the next id; 0x10001 makes the name
// tHost65537. Priority and options keep TaskRecord's defaults.
TaskRecord* adopt() {
  auto* record = new TaskRecord;
  Registry& r = registry();
  record->id = r.nextId++;
  record->name = "tHost" + std::to_string(record->id);
  record->stackSize = measuredStackSize();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    r.tasks[record->id] = record;
  }
  pthread_once(&adoptedKeyOnce, makeAdoptedKey);
  pthread_setspecific(adoptedKey, record);
  return record;
}

void* taskMain(void* p) {
  auto* record = static_cast<TaskRecord*>(p);
  tCurrent = record;
  // pthread_setname_np refuses a longer name outright instead of cutting it. A 20-character name
  // shows its first 15 on the host, while record->name stays whole.
  std::string hostName = record->name.substr(0, kHostNameLimit);
  pthread_setname_np(pthread_self(), hostName.c_str());
  // A task spawned under the preemption lock waits for it to be let go.
  waitRunnable(record->id);
  const _Vx_usr_arg_t* a = record->args;
  record->entry(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
  releaseForBlock(record->id);  // a task that ends lets the preemption lock go
  tCurrent = nullptr;
  forget(record);
  return nullptr;
}

// Call with r.lock held, and keep it while using the result: the task may end and free its record
// as soon as the lock goes.
TaskRecord* find(Registry& r, TASK_ID tid) {
  auto it = r.tasks.find(tid);
  return it == r.tasks.end() ? nullptr : it->second;
}

}  // namespace

TaskRecord& currentTask() {
  if (tCurrent == nullptr) tCurrent = adopt();
  return *tCurrent;
}

}  // namespace detail
}  // namespace platform

using platform::detail::currentTask;
using platform::detail::registry;
using platform::detail::TaskRecord;

extern "C" {

// Fills the record, puts it in the registry and starts a detached thread in taskMain, which from
// then on owns the record and frees it. When a later step fails, the record is freed here and
// errno says why.
TASK_ID taskSpawn(const char* name, int priority, int options, size_t stackSize, FUNCPTR entry,
                  _Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3, _Vx_usr_arg_t a4,
                  _Vx_usr_arg_t a5, _Vx_usr_arg_t a6, _Vx_usr_arg_t a7, _Vx_usr_arg_t a8,
                  _Vx_usr_arg_t a9, _Vx_usr_arg_t a10) {
  if (entry == nullptr) {
    errno = EINVAL;
    return ERROR;
  }
  if (priority < 0 || priority > 255) {
    errno = S_taskLib_ILLEGAL_PRIORITY;
    return ERROR;
  }
  auto* record = new (std::nothrow) TaskRecord;
  if (record == nullptr) {
    errno = ENOMEM;
    return ERROR;
  }
  auto& r = registry();
  record->id = r.nextId++;
  try {
    record->name = name != nullptr ? std::string(name) : "t" + std::to_string(record->id);
  } catch (const std::bad_alloc&) {
    delete record;
    errno = ENOMEM;
    return ERROR;
  }
  record->priority = priority;
  record->options = options;
  record->stackSize = stackSize;
  record->spawned = true;
  record->entry = entry;
  _Vx_usr_arg_t args[10] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
  for (int i = 0; i < 10; ++i) record->args[i] = args[i];

  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t hostStack = stackSize < platform::detail::kMinHostStack
                         ? platform::detail::kMinHostStack
                         : stackSize;
  // Rounds up to whole pages, as some hosts refuse other sizes: 300000 bytes with 4096-byte pages
  // become 74 pages, 303104 bytes.
  if (page != 0) hostStack = (hostStack + page - 1) / page * page;

  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, hostStack);
    if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (rc == 0) {
      // In the registry before the task runs: it may look itself up at once.
      try {
        std::lock_guard<std::mutex> guard(r.lock);
        r.tasks[record->id] = record;
      } catch (const std::bad_alloc&) {
        pthread_attr_destroy(&attr);
        delete record;
        errno = ENOMEM;
        return ERROR;
      }
      TASK_ID id = record->id;
      pthread_t thread;
      rc = pthread_create(&thread, &attr, platform::detail::taskMain, record);
      if (rc == 0) {
        pthread_attr_destroy(&attr);
        return id;  // the record may be gone already
      }
      std::lock_guard<std::mutex> guard(r.lock);
      // No thread started, so the record is still ours: out of the registry first, then freed
      // below.
      r.tasks.erase(record->id);
    }
    pthread_attr_destroy(&attr);
  }
  delete record;
  errno = rc;
  return ERROR;
}

STATUS taskDelay(int ticks) {
  if (ticks < 0) {
    errno = EINVAL;
    return ERROR;
  }
  TASK_ID self = currentTask().id;
  int held = 0;
  {
    // In a scope of its own, so that the kernel call is over before the task sleeps.
    platform::detail::KernelCall call(self);
    held = platform::detail::releaseForBlock(self);
  }
  if (ticks == 0) {
    sched_yield();
  } else {
    // The steady clock keeps changes of the wall clock out of the delay. At the default 1 ms per
    // tick, 5 ticks sleep for at least 5 ms.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                  platform::detail::ticksToDuration(ticks));
  }
  platform::detail::regainAfterBlock(self, held);
  return OK;
}

TASK_ID taskIdSelf(void) { return currentTask().id; }

// Walks the map in id order, so of several tasks with one name the lowest id wins. A null name
// fails like an unknown one.
TASK_ID taskNameToId(const char* name) {
  if (name != nullptr) {
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& entry : r.tasks) {
      if (entry.second->name == name) return entry.first;
    }
  }
  errno = S_taskLib_NAME_NOT_FOUND;
  return ERROR;
}

STATUS taskInfoGet(TASK_ID tid, TASK_DESC* desc) {
  if (desc == nullptr) {
    errno = EINVAL;
    return ERROR;
  }
  // Done before the lock is taken: currentTask() may adopt the thread, which takes the same
  // non-recursive mutex.
  if (tid == 0) tid = currentTask().id;
  auto& r = registry();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    if (TaskRecord* record = platform::detail::find(r, tid)) {
      desc->td_id = record->id;
      desc->td_name = record->name.c_str();
      desc->td_priority = record->priority;
      desc->td_options = record->options;
      desc->td_stackSize = record->stackSize;
      return OK;
    }
  }
  errno = S_objLib_OBJ_ID_ERROR;
  return ERROR;
}

}  // extern "C"

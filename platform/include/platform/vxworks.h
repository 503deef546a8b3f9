// The controller's kernel interface as this system uses it: tasks,
// semaphores, errno, the kernel log, the system symbol table, the file copy,
// the tick clock and the timestamp counter. On the controller these come from
// the kernel; here they are our own layer over POSIX threads
// (platform/kernel/).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int STATUS;
#ifndef OK
#define OK 0
#endif
#ifndef ERROR
#define ERROR (-1)
#endif

typedef int32_t TASK_ID;       // ERROR (-1) on a failed spawn
typedef intptr_t _Vx_usr_arg_t;  // one task or log argument, pointer-sized
typedef int (*FUNCPTR)(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                       _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                       _Vx_usr_arg_t, _Vx_usr_arg_t);

// Timeouts count kernel ticks; WAIT_FOREVER (0xFFFFFFFF) waits without limit.
#define NO_WAIT 0
#define WAIT_FOREVER (-1)

// Semaphore options and initial states.
#define SEM_Q_FIFO 0x0
#define SEM_Q_PRIORITY 0x1
#define SEM_DELETE_SAFE 0x4
#define SEM_INVERSION_SAFE 0x8
#define SEM_EMPTY 0
#define SEM_FULL 1

typedef struct PlatformSemaphore* SEM_ID;

// Binary semaphore; null on failure (errno set).
SEM_ID semBCreate(int options, int initialState);
// Recursive mutex semaphore; null on failure (errno set).
SEM_ID semMCreate(int options);
// ERROR with errno S_objLib_OBJ_TIMEOUT on a timeout, S_objLib_OBJ_UNAVAILABLE
// for NO_WAIT on an empty semaphore, S_objLib_OBJ_ID_ERROR for a null or
// deleted id. Any negative timeout waits without limit.
STATUS semTake(SEM_ID sem, int timeoutTicks);
// A mutex is given back by its holder only; it is free once given as often
// as taken.
STATUS semGive(SEM_ID sem);
// Wakes every task blocked on a binary semaphore without making it available.
STATUS semFlush(SEM_ID sem);
// Tasks blocked on it come back with ERROR, errno S_objLib_OBJ_DELETED.
STATUS semDelete(SEM_ID sem);

#define S_objLib_OBJ_ID_ERROR 0x3d0001
#define S_objLib_OBJ_UNAVAILABLE 0x3d0002
#define S_objLib_OBJ_DELETED 0x3d0003  // the semaphore went while the task waited
#define S_objLib_OBJ_TIMEOUT 0x3d0004
// semGive of a mutex by a task that does not hold it; semFlush of a mutex.
#define S_semLib_INVALID_OPERATION 0x160068
// An initial state other than SEM_EMPTY/SEM_FULL, or options the kind lacks
// (SEM_INVERSION_SAFE needs SEM_Q_PRIORITY and a mutex).
#define S_semLib_INVALID_OPTION 0x160069

// Tasks. The entry receives the ten arguments. A name longer than the host's
// thread-name limit is kept whole in our registry; a null name gets "t<id>".
// Priority 0 (most urgent) to 255; it orders SEM_Q_PRIORITY queues. Every
// task gets a host stack of at least 256 KiB, but reports the size asked for.
TASK_ID taskSpawn(const char* name, int priority, int options, size_t stackSize, FUNCPTR entry,
                  _Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3, _Vx_usr_arg_t a4,
                  _Vx_usr_arg_t a5, _Vx_usr_arg_t a6, _Vx_usr_arg_t a7, _Vx_usr_arg_t a8,
                  _Vx_usr_arg_t a9, _Vx_usr_arg_t a10);
// 0 yields to other ready tasks; negative ticks: ERROR.
STATUS taskDelay(int ticks);
// The calling task's id; a thread not started by taskSpawn gets an id too
// (and the name "tHost<id>"), forgotten when the thread ends.
TASK_ID taskIdSelf(void);
// ERROR (errno S_taskLib_NAME_NOT_FOUND) when no live task has the name.
TASK_ID taskNameToId(const char* name);

#define S_taskLib_NAME_NOT_FOUND 0x30065
#define S_taskLib_ILLEGAL_PRIORITY 0x30066

typedef struct {
  TASK_ID td_id;
  const char* td_name;   // valid while the task lives
  int td_priority;
  int td_options;
  size_t td_stackSize;   // the size the task was spawned with
} TASK_DESC;
// tid 0 is the caller. A thread not started by taskSpawn reports its host
// stack size.
STATUS taskInfoGet(TASK_ID tid, TASK_DESC* desc);

// Preemption lock: recursive per task. A task that blocks in semTake or
// taskDelay while holding it gives it up until it runs again. Host threads
// run in parallel, so while one task holds it the others stop at their next
// semaphore call, delay or taskLock. taskUnlock without the lock: ERROR.
STATUS taskLock(void);
STATUS taskUnlock(void);

int errnoGet(void);
STATUS errnoSet(int errorValue);

// Kernel log: the message is formatted at once (printf-style, six arguments).
int logMsg(const char* fmt, _Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3,
           _Vx_usr_arg_t a4, _Vx_usr_arg_t a5, _Vx_usr_arg_t a6);

// System symbol table.
typedef struct PlatformSymbolTable* SYMTAB_ID;
typedef unsigned char SYM_TYPE;
extern SYMTAB_ID sysSymTbl;
// OK and *value = the symbol's address when the name is registered.
STATUS symFindByName(SYMTAB_ID table, const char* name, char** value, SYM_TYPE* type);

// Kernel file copy; ERROR with errno set on failure.
STATUS copy(const char* in, const char* out);

// Tick clock.
uint32_t tickGet(void);
int sysClkRateGet(void);

// The controller's free-running timestamp counter.
uint64_t qoTimestamp64(void);
uint32_t qoTimestampFreq(void);

}  // extern "C"

/*
 * Runs the task calls for real and checks what they report: spawning, the name registry, task
 * info, ids of plain threads, delays and refusals. An entry function runs in the spawned task,
 * writes what it observes into a Seen owned by the test and gives a semaphore; the test takes that
 * semaphore before it reads the Seen. A task that must stay alive for a lookup is parked on
 * another semaphore, which the test gives before it deletes it. Where errno is checked, it is
 * cleared before the call.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/vxworks.h"
#include "testing/FailingNew.h"
#include "testing/Tasks.h"

namespace {

using testing_support::kLongWait;
using testing_support::spawnTask;
using testing_support::waitUntil;

// Filled by the spawned task, read by the test. It sits on the test's stack, so the test has to
// wait on done before it reads or leaves. info starts as ERROR, so a task that did not get as far
// as taskInfoGet is not taken for a success.
struct Seen {
  _Vx_usr_arg_t args[10] = {};
  TASK_ID self = 0;
  STATUS info = ERROR;
  TASK_DESC desc = {};
  std::string name;
  // pthread_getname_np needs at least 16 bytes on Linux; 32 leaves room to notice a name longer
  // than the host's limit.
  char hostName[32] = {};
  SEM_ID done = nullptr;
};

// Expects the address of a Seen in a1, so it must not be spawned with 0 there and run. The semGive
// comes last, because the test may read and destroy the Seen as soon as it wakes.
int recordEntry(_Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3, _Vx_usr_arg_t a4,
                _Vx_usr_arg_t a5, _Vx_usr_arg_t a6, _Vx_usr_arg_t a7, _Vx_usr_arg_t a8,
                _Vx_usr_arg_t a9, _Vx_usr_arg_t a10) {
  auto* seen = reinterpret_cast<Seen*>(a1);
  const _Vx_usr_arg_t all[10] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
  for (int i = 0; i < 10; ++i) seen->args[i] = all[i];
  seen->self = taskIdSelf();
  // Id 0 means the calling task: the test expects td_id to equal the id that taskSpawn returned.
  seen->info = taskInfoGet(0, &seen->desc);
  if (seen->info == OK) seen->name = seen->desc.td_name;
  pthread_getname_np(pthread_self(), seen->hostName, sizeof seen->hostName);
  semGive(seen->done);
  return 0;
}

TEST(Tasks, SpawnPassesTheTenArgumentsAndReportsWhatWasAsked) {
  struct Case {
    const char* name;
    int priority;
    int options;
    size_t stackSize;
  };
  // The second size is 1048579 bytes, deliberately not a round number: a stack size rounded up to
  // pages would fail the td_stackSize check.
  const Case cases[] = {
      {"tQoVok0", 100, 0x01000000, 32768},  // below the host minimum: reported as asked
      {"tBigStack", 90, 0x01000100, 1024 * 1024 + 3},
  };
  for (const Case& c : cases) {
    Seen seen;
    // Created empty so that the take below blocks until recordEntry has written its last field.
    seen.done = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID id = taskSpawn(c.name, c.priority, c.options, c.stackSize, recordEntry,
                           reinterpret_cast<_Vx_usr_arg_t>(&seen), 2, -3, 4, 5, 6, 7, 8, 9,
                           static_cast<_Vx_usr_arg_t>(-1));
    ASSERT_NE(id, ERROR) << c.name;
    ASSERT_EQ(semTake(seen.done, kLongWait), OK) << c.name;
    const _Vx_usr_arg_t expected[10] = {reinterpret_cast<_Vx_usr_arg_t>(&seen), 2, -3, 4, 5, 6,
                                        7, 8, 9, -1};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(seen.args[i], expected[i]) << c.name << " arg " << i;
    EXPECT_EQ(seen.self, id);
    ASSERT_EQ(seen.info, OK);
    EXPECT_EQ(seen.desc.td_id, id);
    EXPECT_EQ(seen.name, c.name);
    EXPECT_EQ(seen.desc.td_priority, c.priority);
    EXPECT_EQ(seen.desc.td_options, c.options);
    EXPECT_EQ(seen.desc.td_stackSize, c.stackSize);
    semDelete(seen.done);
  }
}

TEST(Tasks, LongNamesAreKeptWholeInTheRegistry) {
  // 28 characters, of which the host thread keeps the first 15, "Orvel Network R".
  const std::string name = "Orvel Network Request Writer";
  SEM_ID release = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  Seen seen;
  seen.done = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  TASK_ID id = taskSpawn(name.c_str(), 100, 0, 32768,
                         [](_Vx_usr_arg_t seenArg, _Vx_usr_arg_t releaseArg, _Vx_usr_arg_t,
                            _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                            _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
                           auto* s = reinterpret_cast<Seen*>(seenArg);
                           pthread_getname_np(pthread_self(), s->hostName, sizeof s->hostName);
                           semGive(s->done);
                           // Keeps the task alive after it has reported, since the lookups by name
                           // and id need a live entry.
                           semTake(reinterpret_cast<SEM_ID>(releaseArg), WAIT_FOREVER);
                           return 0;
                         },
                         reinterpret_cast<_Vx_usr_arg_t>(&seen),
                         reinterpret_cast<_Vx_usr_arg_t>(release), 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(id, ERROR);
  ASSERT_EQ(semTake(seen.done, kLongWait), OK);
  EXPECT_EQ(taskNameToId(name.c_str()), id);
  // The shortened host name is no key: the registry matches whole names.
  EXPECT_EQ(taskNameToId(name.substr(0, 15).c_str()), ERROR);
  TASK_DESC desc;
  ASSERT_EQ(taskInfoGet(id, &desc), OK);
  EXPECT_EQ(std::string(desc.td_name), name);
  EXPECT_EQ(std::string(seen.hostName), name.substr(0, 15));  // the host's limit

  semGive(release);
  // Gone from the registry once its entry has returned.
  EXPECT_TRUE(waitUntil([&] { return taskNameToId(name.c_str()) == ERROR; }));
  // Cleared after the polling, so that the check sees the error of the one lookup that follows.
  errno = 0;
  EXPECT_EQ(taskNameToId(name.c_str()), ERROR);
  EXPECT_EQ(errno, S_taskLib_NAME_NOT_FOUND);
  EXPECT_EQ(taskInfoGet(id, &desc), ERROR);
  semDelete(seen.done);
  semDelete(release);
}

TEST(Tasks, FreeGeneratedNamesSkipTakenOnes) {
  // How unnamed threads find a name: the first candidate no live task has.
  SEM_ID release = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  // Raised as the closure's last step, after it has finished with release, so a count of 3 means
  // that release can be deleted.
  std::atomic<int> ended{0};
  for (const char* taken : {"tPlatTest0", "tPlatTest1", "tPlatTest3"}) {
    // The search below starts without waiting for these tasks to run, so a name has to be
    // registered by the time the spawn returns.
    ASSERT_NE(spawnTask(taken, 100, [&] {
                semTake(release, kLongWait);
                semGive(release);  // pass it on to the next one
                ++ended;
              }),
              ERROR);
  }
  std::vector<std::string> found;
  char candidate[32];
  // 0 and 1 are taken, 2 is free, 3 is taken, 4 is free; with two names found the loop ends at n =
  // 5.
  for (int n = 0; found.size() < 2 && n < 10; ++n) {
    std::snprintf(candidate, sizeof candidate, "tPlatTest%d", n);
    if (taskNameToId(candidate) == ERROR) found.push_back(candidate);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"tPlatTest2", "tPlatTest4"}));
  semGive(release);
  ASSERT_TRUE(waitUntil([&] { return ended.load() == 3; }));
  semDelete(release);
}

TEST(Tasks, ThreadsNotSpawnedGetIdsAndStackSizes) {
  TASK_ID self = taskIdSelf();
  EXPECT_NE(self, 0);
  EXPECT_NE(self, ERROR);
  EXPECT_EQ(taskIdSelf(), self);
  TASK_DESC desc;
  ASSERT_EQ(taskInfoGet(self, &desc), OK);
  EXPECT_EQ(desc.td_id, self);
  EXPECT_GE(desc.td_stackSize, 32768u);  // what Thread::start(name, 0) would inherit
  EXPECT_EQ(taskNameToId(desc.td_name), self);

  TASK_ID other = 0;
  std::thread host([&] { other = taskIdSelf(); });
  // The join ends the thread before the lookup, so its record must be gone by then, not at some
  // later time.
  host.join();
  EXPECT_NE(other, self);
  EXPECT_NE(other, 0);
  errno = 0;
  EXPECT_EQ(taskInfoGet(other, &desc), ERROR);  // forgotten when the thread ended
  EXPECT_EQ(errno, S_objLib_OBJ_ID_ERROR);
  EXPECT_EQ(taskInfoGet(self, nullptr), ERROR);
}

TEST(Tasks, SpawnRejectsWhatCannotRun) {
  errno = 0;
  EXPECT_EQ(taskSpawn("tNoEntry", 100, 0, 32768, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), ERROR);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  // VxWorks priorities run from 0 to 255, so 256 is the first illegal one. The refusal has to come
  // before the entry runs: recordEntry would write through the null a1.
  EXPECT_EQ(taskSpawn("tBadPriority", 256, 0, 32768, recordEntry, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            ERROR);
  EXPECT_EQ(errno, S_taskLib_ILLEGAL_PRIORITY);
  EXPECT_EQ(taskNameToId(nullptr), ERROR);
}

// Touches nothing of its spawner, which does not wait for the tasks it starts.
int quietEntry(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
               _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  return 0;
}

// Whichever allocation of a spawn fails, the spawn is an error with ENOMEM,
// never an exception out of the kernel call.
TEST(Tasks, ASpawnThatRunsOutOfMemoryIsAnError) {
  taskIdSelf();  // this thread's record is made before memory runs out
  // Moves the failing allocation one further in each round. Once Disarm reports that no failure
  // was met, the spawn ran with all the memory it asked for; it must then succeed, and the loop
  // ends.
  for (unsigned skip = 0;; ++skip) {
    SCOPED_TRACE(skip);
    errno = 0;
    TASK_ID id = ERROR;
    failing_new::FailAfter(skip);
    EXPECT_NO_THROW(id = taskSpawn("tShort", 100, 0, 0, quietEntry, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    if (!failing_new::Disarm()) {
      EXPECT_NE(id, ERROR);
      break;
    }
    if (id != ERROR) continue;  // the failure met an allocation the spawn survives
    EXPECT_EQ(errno, ENOMEM);
  }
}

TEST(Tasks, UnnamedTasksGetAName) {
  Seen seen;
  seen.done = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  TASK_ID id = taskSpawn(nullptr, 100, 0, 0, recordEntry, reinterpret_cast<_Vx_usr_arg_t>(&seen),
                         0, 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(id, ERROR);
  ASSERT_EQ(semTake(seen.done, kLongWait), OK);
  EXPECT_FALSE(seen.name.empty());
  EXPECT_EQ(seen.self, id);
  semDelete(seen.done);
}

TEST(Tasks, DelayWaitsTheTicks) {
  uint32_t before = tickGet();
  EXPECT_EQ(taskDelay(5), OK);
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFE to 3 it is 5.
  EXPECT_GE(tickGet() - before, 5u);
  EXPECT_EQ(taskDelay(0), OK);  // a yield
  EXPECT_EQ(taskDelay(-1), ERROR);
}

}  // namespace

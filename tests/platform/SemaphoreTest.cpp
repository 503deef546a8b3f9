/*
 * Checks binary and mutex semaphores: timeouts, wake order, recursion, flushing, deletion, and the
 * errno of failing calls. Most tests let spawned tasks contend with the main thread, which then
 * waits on an atomic flag or counter before it reads their results or deletes what they use.
 * QueuedWaiters serves the tests that need tasks known to be blocked on a semaphore before it is
 * given, flushed or deleted. The tick length is shared state, so the fixture restores it after
 * each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/hooks.h"
#include "platform/vxworks.h"
#include "testing/FailingNew.h"
#include "testing/Tasks.h"

namespace {

using testing_support::kLongWait;
using testing_support::spawnTask;
using testing_support::waitUntil;

class Semaphores : public ::testing::Test {
 protected:
  void TearDown() override { platform::setTickMilliseconds(1); }
};

TEST_F(Semaphores, BinaryPingPongBetweenTasksLosesNoGive) {
  SEM_ID ping = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  SEM_ID pong = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  ASSERT_NE(ping, nullptr);
  ASSERT_NE(pong, nullptr);
  constexpr int kRounds = 200;
  std::atomic<int> answered{0};
  std::atomic<bool> finished{false};
  ASSERT_NE(spawnTask("tPong", 100, [&] {
              for (int i = 0; i < kRounds; ++i) {
                // A give that got lost shows up here as a timeout. Leaving the loop still sets
                // finished, so the task does not linger.
                if (semTake(ping, kLongWait) != OK) break;
                ++answered;
                semGive(pong);
              }
              finished = true;
            }),
            ERROR);
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_EQ(semGive(ping), OK);
    ASSERT_EQ(semTake(pong, kLongWait), OK) << "round " << i;
  }
  // The task uses the semaphores and the locals by reference, so it has to be done before they go
  // away.
  EXPECT_TRUE(waitUntil([&] { return finished.load(); }));
  EXPECT_EQ(answered.load(), kRounds);
  EXPECT_EQ(semDelete(ping), OK);
  EXPECT_EQ(semDelete(pong), OK);
}

TEST_F(Semaphores, BinaryGivesDoNotAddUp) {
  SEM_ID sem = semBCreate(SEM_Q_PRIORITY, SEM_FULL);
  ASSERT_NE(sem, nullptr);
  // Giving a full semaphore succeeds but changes nothing, so the first take below empties it and
  // the second finds it unavailable.
  EXPECT_EQ(semGive(sem), OK);
  EXPECT_EQ(semTake(sem, NO_WAIT), OK);
  errno = 0;
  EXPECT_EQ(semTake(sem, NO_WAIT), ERROR);
  EXPECT_EQ(errno, S_objLib_OBJ_UNAVAILABLE);
  semDelete(sem);
}

TEST_F(Semaphores, TimeoutCountsTicksOfTheSetLength) {
  SEM_ID sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  ASSERT_NE(sem, nullptr);
  // The same 15 ticks must last at least 15 ms and then 60 ms. Only lower bounds are checked,
  // since a busy host may wake the task late.
  for (uint32_t tickMs : {1u, 4u}) {
    platform::setTickMilliseconds(tickMs);
    uint32_t ticksBefore = tickGet();
    uint64_t before = qoTimestamp64();
    errno = 0;
    EXPECT_EQ(semTake(sem, 15), ERROR);
    EXPECT_EQ(errno, S_objLib_OBJ_TIMEOUT);
    uint64_t elapsedNs = (qoTimestamp64() - before) * (1000000000ull / qoTimestampFreq());
    EXPECT_GE(tickGet() - ticksBefore, 15u) << tickMs << " ms ticks";
    EXPECT_GE(elapsedNs, 15ull * tickMs * 1000000ull) << tickMs << " ms ticks";
  }
  semDelete(sem);
}

TEST_F(Semaphores, TimedTakeReturnsOnceGiven) {
  SEM_ID sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  ASSERT_NE(sem, nullptr);
  ASSERT_NE(spawnTask("tGiver", 100, [&] {
              taskDelay(3);
              semGive(sem);
            }),
            ERROR);
  uint32_t before = tickGet();
  EXPECT_EQ(semTake(sem, kLongWait), OK);
  EXPECT_LT(tickGet() - before, static_cast<uint32_t>(kLongWait));
  semDelete(sem);
}

// A take that must wait but finds no room in the queue fails as a kernel
// call does, under the preemption lock too, which it leaves held.
TEST_F(Semaphores, AWaitWithNoRoomToQueueIsAnError) {
  SEM_ID sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  ASSERT_NE(sem, nullptr);
  taskIdSelf();  // this thread's record is made before memory runs out
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    if (locked) {
      ASSERT_EQ(taskLock(), OK);
    }
    errno = 0;
    STATUS taken = OK;
    failing_new::FailAfter(0);
    EXPECT_NO_THROW(taken = semTake(sem, 2));
    // Disarmed before the remaining checks, because reporting a failed one allocates memory
    // itself.
    EXPECT_TRUE(failing_new::Disarm());
    EXPECT_EQ(taken, ERROR);
    EXPECT_EQ(errno, ENOMEM);
    if (locked) {
      // Unlocking succeeds only if the failed take has left the lock held; without the lock
      // taskUnlock returns ERROR.
      EXPECT_EQ(taskUnlock(), OK);
    }
  }
  // The semaphore works on.
  ASSERT_EQ(semGive(sem), OK);
  EXPECT_EQ(semTake(sem, NO_WAIT), OK);
  semDelete(sem);
}

TEST_F(Semaphores, BadIdsAndOptionsFail) {
  struct Case {
    const char* what;
    STATUS status;
    int error;
  };
  SEM_ID deleted = semBCreate(SEM_Q_FIFO, SEM_FULL);
  ASSERT_EQ(semDelete(deleted), OK);
  errno = 0;
  STATUS takeNull = semTake(nullptr, NO_WAIT);
  // Saved at once, since the next call may overwrite errno. The results are compared together
  // further down.
  int takeNullErr = errno;
  errno = 0;
  STATUS giveNull = semGive(nullptr);
  int giveNullErr = errno;
  errno = 0;
  // The handle is used after semDelete on purpose: a deleted id must be recognised and refused
  // like a null one.
  STATUS takeDeleted = semTake(deleted, NO_WAIT);
  int takeDeletedErr = errno;
  errno = 0;
  STATUS deleteTwice = semDelete(deleted);
  int deleteTwiceErr = errno;
  const Case cases[] = {
      {"take null", takeNull, takeNullErr},
      {"give null", giveNull, giveNullErr},
      {"take deleted", takeDeleted, takeDeletedErr},
      {"delete twice", deleteTwice, deleteTwiceErr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, ERROR) << c.what;
    EXPECT_EQ(c.error, S_objLib_OBJ_ID_ERROR) << c.what;
  }
  EXPECT_EQ(semBCreate(SEM_Q_FIFO, 2), nullptr);
  EXPECT_EQ(errno, S_semLib_INVALID_OPTION);
  // Inversion safety needs the priority queue, so combining it with SEM_Q_FIFO is refused.
  EXPECT_EQ(semMCreate(SEM_Q_FIFO | SEM_INVERSION_SAFE), nullptr);
  EXPECT_EQ(errno, S_semLib_INVALID_OPTION);
}

TEST_F(Semaphores, MutexIsRecursiveAndHeldAgainstOtherTasks) {
  SEM_ID mutex = semMCreate(SEM_Q_PRIORITY | SEM_DELETE_SAFE | SEM_INVERSION_SAFE);
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(semTake(mutex, WAIT_FOREVER), OK);
  ASSERT_EQ(semTake(mutex, NO_WAIT), OK);  // the holder takes it again

  SEM_ID step = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  SEM_ID stepDone = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  // Only the contender writes this, and the main thread reads it after seeing finished, so it
  // needs no lock. Three attempts leave four entries, because the first also records its refused
  // semGive.
  std::vector<int> seen;  // results of the other task's attempts, in order
  std::atomic<bool> finished{false};
  ASSERT_NE(spawnTask("tContender", 100, [&] {
              for (int attempt = 0; attempt < 3; ++attempt) {
                semTake(step, kLongWait);
                errno = 0;
                // The first attempt does not wait and fails with UNAVAILABLE, the second waits 5
                // ticks and ends with TIMEOUT, and the third finds the mutex free. The step and
                // stepDone pair keeps each attempt in line with the main thread's gives.
                STATUS status = semTake(mutex, attempt == 0 ? NO_WAIT : 5);
                seen.push_back(status == OK ? 0 : errno);
                if (attempt == 0) {
                  // Not the holder: it may not give the mutex away.
                  errno = 0;
                  seen.push_back(semGive(mutex) == OK ? 0 : errno);
                }
                if (status == OK) semGive(mutex);
                semGive(stepDone);
              }
              finished = true;
            }),
            ERROR);
  semGive(step);  // held twice: NO_WAIT fails
  ASSERT_EQ(semTake(stepDone, kLongWait), OK);
  ASSERT_EQ(semGive(mutex), OK);  // still held once: a timed take times out
  semGive(step);
  ASSERT_EQ(semTake(stepDone, kLongWait), OK);
  ASSERT_EQ(semGive(mutex), OK);  // free now
  semGive(step);
  ASSERT_EQ(semTake(stepDone, kLongWait), OK);
  ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
  EXPECT_EQ(seen, (std::vector<int>{S_objLib_OBJ_UNAVAILABLE, S_semLib_INVALID_OPERATION,
                                    S_objLib_OBJ_TIMEOUT, 0}));
  errno = 0;
  EXPECT_EQ(semGive(mutex), ERROR);  // given back by its last holder already
  EXPECT_EQ(errno, S_semLib_INVALID_OPERATION);
  EXPECT_EQ(semFlush(mutex), ERROR);
  semDelete(step);
  semDelete(stepDone);
  semDelete(mutex);
}

TEST_F(Semaphores, MutexExcludesEveryOtherTask) {
  SEM_ID mutex = semMCreate(SEM_Q_PRIORITY | SEM_DELETE_SAFE | SEM_INVERSION_SAFE);
  ASSERT_NE(mutex, nullptr);
  constexpr int kTasks = 4;
  constexpr int kIncrements = 500;
  long counter = 0;  // plain on purpose: only the mutex protects it
  int inside = 0;
  int overlaps = 0;
  std::atomic<int> finished{0};
  for (int t = 0; t < kTasks; ++t) {
    ASSERT_NE(spawnTask(nullptr, 100, [&] {
                for (int i = 0; i < kIncrements; ++i) {
                  semTake(mutex, WAIT_FOREVER);
                  // Taken twice so that the first semGive below must not release it. If it did,
                  // another task could get in before --inside and the overlap would be counted.
                  semTake(mutex, WAIT_FOREVER);
                  if (++inside != 1) ++overlaps;
                  ++counter;
                  semGive(mutex);
                  --inside;  // still held once
                  semGive(mutex);
                }
                ++finished;
              }),
              ERROR);
  }
  ASSERT_TRUE(waitUntil([&] { return finished.load() == kTasks; }));
  // Reading the plain counters under the mutex orders the read after the tasks' writes. The
  // expected total is 4 * 500 = 2000.
  semTake(mutex, WAIT_FOREVER);
  EXPECT_EQ(counter, long{kTasks} * kIncrements);
  EXPECT_EQ(overlaps, 0);
  semGive(mutex);
  semDelete(mutex);
}

// Each waiter holds the preemption lock until it blocks, so once the main
// task has seen a waiter's ready signal that waiter is queued on `sem`.
struct QueuedWaiters {
  // The semaphore is borrowed: the test that created it also deletes it, while ready and order
  // belong to this object.
  explicit QueuedWaiters(SEM_ID sem) : sem(sem) {}
  // Only once every waiter has returned.
  ~QueuedWaiters() {
    for (SEM_ID r : ready) semDelete(r);
    semDelete(order);
  }
  // Starts a task that waits on sem and returns true once it is queued there. The task takes the
  // preemption lock before it signals r, and gives it up only by blocking in semTake. Signalling
  // first would let the caller give or flush sem before the task is waiting.
  bool add(int priority, int tag) {
    SEM_ID r = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    ready.push_back(r);
    TASK_ID id = spawnTask(nullptr, priority, [this, r, tag] {
      taskLock();
      semGive(r);
      STATUS status = semTake(sem, kLongWait);
      // errno is read before taskUnlock and the take of order, either of which could change it.
      int error = status == OK ? 0 : errno;
      taskUnlock();
      semTake(order, WAIT_FOREVER);
      // Failures are stored as negative errno values, so tags have to be positive to stay
      // distinct.
      woken.push_back(status == OK ? tag : -error);
      semGive(order);
      // Counted after the task's last use of order, so once the count is complete the destructor
      // may delete the semaphores.
      ++returned;
    });
    return id != ERROR && semTake(r, kLongWait) == OK;
  }
  // Copies under the mutex, because waiters that are still returning may be appending to woken.
  std::vector<int> wokenSoFar() {
    semTake(order, WAIT_FOREVER);
    std::vector<int> copy = woken;
    semGive(order);
    return copy;
  }
  SEM_ID sem;
  SEM_ID order = semMCreate(SEM_Q_FIFO);
  std::vector<SEM_ID> ready;
  std::vector<int> woken;
  std::atomic<int> returned{0};
};

TEST_F(Semaphores, FlushWakesEveryWaiterAndLeavesItEmpty) {
  SEM_ID sem = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
  ASSERT_NE(sem, nullptr);
  EXPECT_EQ(semFlush(sem), OK);  // nobody waiting: stays empty
  EXPECT_EQ(semTake(sem, NO_WAIT), ERROR);
  {
    QueuedWaiters waiters(sem);
    constexpr int kWaiters = 5;
    for (int i = 0; i < kWaiters; ++i) ASSERT_TRUE(waiters.add(100, i + 1));
    EXPECT_EQ(semFlush(sem), OK);
    ASSERT_TRUE(waitUntil([&] { return waiters.returned.load() == kWaiters; }));
    std::vector<int> woken = waiters.wokenSoFar();
    // A flush releases the waiters together, and the order in which they then reach the log is not
    // fixed, so only the set of tags is compared.
    std::sort(woken.begin(), woken.end());
    EXPECT_EQ(woken, (std::vector<int>{1, 2, 3, 4, 5}));
    errno = 0;
    // Unlike a give, the flush leaves nothing behind for a later take.
    EXPECT_EQ(semTake(sem, NO_WAIT), ERROR);
    EXPECT_EQ(errno, S_objLib_OBJ_UNAVAILABLE);
  }
  semDelete(sem);
}

TEST_F(Semaphores, GiveWakesWaitersInQueueOrder) {
  struct Case {
    int options;
    std::vector<int> priorities;  // in the order the tasks start waiting
    std::vector<int> expected;    // tags (index + 1) in the order woken
  };
  const Case cases[] = {
      {SEM_Q_PRIORITY, {150, 50, 100, 50}, {2, 4, 3, 1}},
      {SEM_Q_FIFO, {150, 50, 100, 50}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SEM_ID sem = semBCreate(c.options, SEM_EMPTY);
    ASSERT_NE(sem, nullptr);
    QueuedWaiters waiters(sem);
    for (size_t i = 0; i < c.priorities.size(); ++i)
      ASSERT_TRUE(waiters.add(c.priorities[i], static_cast<int>(i) + 1));
    for (size_t i = 0; i < c.priorities.size(); ++i) {
      semGive(sem);
      // Waits for each task to log its tag before the next give. Otherwise two gives could merge
      // into one, or two woken tasks could log in the wrong order.
      ASSERT_TRUE(waitUntil([&] { return waiters.returned.load() == static_cast<int>(i) + 1; }));
    }
    EXPECT_EQ(waiters.wokenSoFar(), c.expected) << "options " << c.options;
    semDelete(sem);
  }
}

TEST_F(Semaphores, DeleteReleasesWaitersWithAnError) {
  SEM_ID sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  ASSERT_NE(sem, nullptr);
  QueuedWaiters waiters(sem);
  ASSERT_TRUE(waiters.add(100, 1));
  ASSERT_TRUE(waiters.add(100, 2));
  EXPECT_EQ(semDelete(sem), OK);
  ASSERT_TRUE(waitUntil([&] { return waiters.returned.load() == 2; }));
  // Both takes fail with the deletion error and not a timeout. The tags 1 and 2 do not appear, as
  // they are logged only on success.
  EXPECT_EQ(waiters.wokenSoFar(),
            (std::vector<int>{-S_objLib_OBJ_DELETED, -S_objLib_OBJ_DELETED}));
}

}  // namespace

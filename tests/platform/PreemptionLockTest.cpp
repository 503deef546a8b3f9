#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "platform/vxworks.h"
#include "testing/Tasks.h"

namespace {

using testing_support::kLongWait;
using testing_support::spawnTask;
using testing_support::waitUntil;

// Spins without kernel calls, which a task holding the preemption lock may
// do without letting others run.
void spinMilliseconds(uint64_t ms) {
  uint64_t end = qoTimestamp64() + ms * (qoTimestampFreq() / 1000);
  while (qoTimestamp64() < end) {
  }
}

TEST(PreemptionLock, HolderKeepsOtherTasksOutUntilItBlocks) {
  SEM_ID sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  ASSERT_NE(sem, nullptr);
  std::atomic<bool> running{false};
  std::atomic<bool> locked{false};
  std::atomic<bool> aboutToGive{false};
  std::atomic<bool> gave{false};
  ASSERT_NE(spawnTask("tGiveUnderLock", 100, [&] {
              running = true;
              while (!locked) {
              }
              aboutToGive = true;
              semGive(sem);
              gave = true;
            }),
            ERROR);
  while (!running) {
  }
  ASSERT_EQ(taskLock(), OK);
  ASSERT_EQ(taskLock(), OK);  // recursive
  locked = true;
  // The other task is running, but its semGive cannot get through.
  while (!aboutToGive) {
  }
  spinMilliseconds(20);
  EXPECT_FALSE(gave.load());
  errno = 0;
  EXPECT_EQ(semTake(sem, NO_WAIT), ERROR);
  EXPECT_EQ(errno, S_objLib_OBJ_UNAVAILABLE);
  // Blocking gives the lock up: the give comes through and wakes us.
  EXPECT_EQ(semTake(sem, kLongWait), OK);
  // ... and we have it back at the same depth.
  EXPECT_EQ(taskUnlock(), OK);
  EXPECT_EQ(taskUnlock(), OK);
  errno = 0;
  EXPECT_EQ(taskUnlock(), ERROR);
  EXPECT_TRUE(waitUntil([&] { return gave.load(); }));
  semDelete(sem);
}

TEST(PreemptionLock, DelayGivesTheLockUp) {
  SEM_ID sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  ASSERT_NE(sem, nullptr);
  std::atomic<bool> gave{false};
  ASSERT_EQ(taskLock(), OK);
  ASSERT_NE(spawnTask("tGiveWhileDelayed", 100, [&] {
              semGive(sem);
              gave = true;
            }),
            ERROR);
  bool taken = false;
  for (int i = 0; i < kLongWait && !taken; ++i) {
    taskDelay(1);
    taken = semTake(sem, NO_WAIT) == OK;
  }
  EXPECT_TRUE(taken);
  EXPECT_EQ(taskUnlock(), OK);
  EXPECT_TRUE(waitUntil([&] { return gave.load(); }));
  semDelete(sem);
}

// A manual-reset event as the foundation builds one: the state is a flag,
// wait() tests it and blocks under the preemption lock, set() raises it and
// flushes. Without the lock's hand-over a set() between the test and the
// block is lost and the waiter sleeps on.
struct ManualEvent {
  SEM_ID sem = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
  std::atomic<bool> signalled{false};
  ~ManualEvent() { semDelete(sem); }
  bool wait(int ticks) {
    taskLock();
    bool ok = signalled.load() || semTake(sem, ticks) == OK;
    taskUnlock();
    return ok;
  }
  void set() {
    signalled = true;
    semFlush(sem);
  }
};

TEST(PreemptionLock, EventWaitNeverMissesASet) {
  constexpr int kRounds = 40;
  constexpr int kWaiters = 3;
  int missed = 0;
  for (int round = 0; round < kRounds; ++round) {
    ManualEvent event;
    std::atomic<int> woke{0};
    std::atomic<int> timedOut{0};
    std::atomic<int> started{0};
    for (int w = 0; w < kWaiters; ++w) {
      ASSERT_NE(spawnTask(nullptr, 100, [&] {
                  ++started;
                  if (event.wait(kLongWait)) {
                    ++woke;
                  } else {
                    ++timedOut;
                  }
                }),
                ERROR);
    }
    // Race the set against the waiters' test-and-block, differently each round.
    while (started.load() < 1 + round % kWaiters) {
    }
    if (round % 2 == 0) taskDelay(0);
    event.set();
    ASSERT_TRUE(waitUntil([&] { return woke.load() + timedOut.load() == kWaiters; }));
    missed += timedOut.load();
    // Set stays set: later waits pass at once.
    EXPECT_TRUE(event.wait(NO_WAIT));
  }
  EXPECT_EQ(missed, 0);
}

}  // namespace

/*
 * Checks that CriticalSection is recursive for its holder, keeps other tasks out, and throws when
 * its semaphore cannot be allocated. The contending code runs in spawned tasks that report through
 * atomics, and the main task polls these with waitUntil. The tasks capture the test's locals by
 * reference, so a test waits for their last flag before it ends.
 */
#include "qo/vok/osdep/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "RefusedAllocation.h"
#include "platform/vxworks.h"
#include "qo/vok/osdep/OSException.h"
#include "testing/Tasks.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using testing_support::spawnTask;
using testing_support::waitUntil;

TEST(CriticalSection, HolderEntersAgainAndMustLeaveAsOftenBeforeAnotherTaskGetsIn) {
  CriticalSection cs;
  cs.enter();
  cs.enter();  // would deadlock were the lock not recursive
  std::atomic<bool> asking{false};
  std::atomic<bool> inside{false};
  std::atomic<bool> done{false};
  ASSERT_NE(spawnTask("tCsOther", 100,
                      [&] {
                        // Under the preemption lock until enter() blocks, so the
                        // main task's next kernel call finds it queued.
                        taskLock();
                        asking = true;
                        cs.enter();
                        taskUnlock();
                        inside = true;
                        cs.leave();
                        done = true;
                      }),
            ERROR);
  ASSERT_TRUE(waitUntil([&] { return asking.load(); }));
  // Two enters need two leaves. After this first one the other task is still queued, and the five
  // ticks give it time to show itself if it was wrongly let in.
  cs.leave();
  taskDelay(5);
  EXPECT_FALSE(inside.load()) << "got in while the holder was still one level deep";
  cs.leave();
  EXPECT_TRUE(waitUntil([&] { return done.load(); }));
  EXPECT_TRUE(inside.load());
  // Free again: this task gets straight back in.
  cs.enter();
  cs.leave();
}

TEST(CriticalSection, TasksNeverOverlapInside) {
  CriticalSection cs;
  constexpr int kTasks = 4;
  constexpr int kRounds = 2000;
  std::atomic<bool> occupied{false};
  std::atomic<int> overlaps{0};
  std::atomic<int> finished{0};
  int counter = 0;  // guarded by cs only
  for (int t = 0; t < kTasks; ++t) {
    ASSERT_NE(spawnTask("tCsCount", 100,
                        [&] {
                          for (int i = 0; i < kRounds; ++i) {
                            CriticalSectionLock hold(cs);
                            // exchange returns the previous value, so true means that another task
                            // was inside at the same moment.
                            if (occupied.exchange(true)) ++overlaps;
                            // The inner leave must give up just one level. If it released the lock
                            // entirely, another task could enter before occupied is cleared and be
                            // counted as an overlap.
                            cs.enter();  // nested in the guard's hold
                            ++counter;
                            cs.leave();
                            occupied = false;
                          }
                          ++finished;
                        }),
              ERROR);
  }
  ASSERT_TRUE(waitUntil([&] { return finished.load() == kTasks; }));
  CriticalSectionLock hold(cs);
  // 4 tasks times 2000 rounds make 8000. An increment lost to a race would leave the counter
  // lower.
  EXPECT_EQ(counter, kTasks * kRounds);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(CriticalSection, FailsToConstructWithoutASemaphore) {
  qo_test::RefuseNextNothrowAllocation refuse;
  try {
    CriticalSection cs;
    FAIL() << "constructed a lock without a semaphore";
  } catch (const OSException& e) {
    // Confirms that the exception follows from the refused allocation and not from some other
    // failure.
    EXPECT_TRUE(refuse.refused());
    EXPECT_EQ(e.whatcode(), static_cast<u32>(ENOMEM));
    EXPECT_EQ(e.getErrorCode(), 42u);
    EXPECT_STREQ(e.getFile(), "qo/vok/osdep/CriticalSection");
    EXPECT_EQ(e.getLine(), 30u);
  }
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

/*
 * Checks manual and auto-reset events: what the different waits answer, how many waiters a set
 * releases and in which order, and what happens when no semaphore can be allocated. Tests with
 * several waiters go through Waiters, which spawns the tasks, tells when they are blocked and
 * records how their waits ended. The order of calls is spawn, allBlocked, set, releasedAtLeast,
 * and then the records are read under the mutex.
 */
#include "qo/vok/osdep/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "RefusedAllocation.h"
#include "platform/vxworks.h"
#include "qo/vok/osdep/OSException.h"
#include "testing/Tasks.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using testing_support::kLongWait;
using testing_support::spawnTask;
using testing_support::waitUntil;

// Waits on ev in a task of its own. The task counts itself in `ready` under
// the preemption lock, which it keeps until the wait blocks; so once `ready`
// reaches the number of waiters, the next kernel call of the main task finds
// all of them blocked.
struct Waiters {
  // Held by reference, so the event has to outlive the waiting tasks.
  Event& ev;
  std::atomic<int> ready{0};
  std::atomic<int> released{0};
  // Guards order and results, which several waiters may append to at once.
  std::mutex m;
  std::vector<int> order;    // priorities, in the order the waits returned
  std::vector<bool> results;

  explicit Waiters(Event& e) : ev(e) {}

  // ticks = Event::kInfinite: wait(); otherwise wait(ticks).
  void spawn(int priority, u32 ticks) {
    // A failing ASSERT here leaves spawn but not the calling test; that one then stops when
    // allBlocked does not reach its count.
    ASSERT_NE(spawnTask("tEventWaiter", priority,
                        [this, priority, ticks] {
                          taskLock();
                          ++ready;
                          // The wait without a timeout returns no value, so its coming back at all
                          // counts as success.
                          bool result = true;
                          if (ticks == Event::kInfinite) {
                            ev.wait();
                          } else {
                            result = ev.wait(ticks);
                          }
                          // Undone before the mutex is taken, so that no task waits for the mutex
                          // with preemption locked.
                          taskUnlock();
                          {
                            std::lock_guard<std::mutex> g(m);
                            order.push_back(priority);
                            results.push_back(result);
                          }
                          // Counted last: once released reaches n, at least n entries are already
                          // in order and results.
                          ++released;
                        }),
              ERROR);
  }
  bool allBlocked(int n) { return waitUntil([&] { return ready.load() == n; }); }
  bool releasedAtLeast(int n) { return waitUntil([&] { return released.load() >= n; }); }
};

TEST(Event, SignalledStateAcrossWaits) {
  // Each row: how the event starts, then what tryWait(), wait(0), wait(3) and
  // wait(0xFFFFFFFF) answer in turn (the last only where it cannot block).
  struct Case {
    const char* name;
    bool manual;
    bool initially;
    bool answers[3];
  } const cases[] = {
      {"manual set", true, true, {true, true, true}},
      {"manual clear", true, false, {false, false, false}},
      {"auto set: one wait passes", false, true, {true, false, false}},
      {"auto clear", false, false, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Event ev(c.manual, c.initially);
    // The order of the three calls matters. For an auto event that starts set, tryWait uses up the
    // signal and both later waits answer false.
    EXPECT_EQ(ev.tryWait(), c.answers[0]);
    EXPECT_EQ(ev.wait(0), c.answers[1]);
    EXPECT_EQ(ev.wait(3), c.answers[2]);
    if (c.manual && c.initially) {
      EXPECT_TRUE(ev.wait(Event::kInfinite));
      ev.wait();
      ev.reset();
      EXPECT_FALSE(ev.tryWait());
      EXPECT_FALSE(ev.wait(2));
    }
  }
}

TEST(Event, AutoSetsDoNotAddUpAndResetDropsThePendingOne) {
  Event ev(false, false);
  // Two sets with no waiter between them leave one signal, so the second tryWait must fail.
  ev.set();
  ev.set();
  EXPECT_TRUE(ev.tryWait());
  EXPECT_FALSE(ev.tryWait());

  ev.reset();  // nothing pending: returns at once
  EXPECT_FALSE(ev.tryWait());
  ev.set();
  ev.reset();
  EXPECT_FALSE(ev.tryWait());
  ev.set();
  EXPECT_TRUE(ev.wait(Event::kInfinite));
  EXPECT_FALSE(ev.tryWait());
}

TEST(Event, TimedWaitCountsTicks) {
  for (bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    Event ev(manual, false);
    const u32 before = tickGet();
    EXPECT_FALSE(ev.wait(10));
    // The unsigned difference stays right even if the tick counter wraps during the wait.
    EXPECT_GE(tickGet() - before, 10u);
  }
}

TEST(Event, TimedWaitReturnsTrueWhenSetByAnotherTask) {
  for (bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    Event ev(manual, false);
    ASSERT_NE(spawnTask("tEventSetter", 100,
                        [&] {
                          taskDelay(3);
                          ev.set();
                        }),
              ERROR);
    EXPECT_TRUE(ev.wait(kLongWait));
    EXPECT_EQ(ev.tryWait(), manual) << "a manual event stays set, an auto event is consumed";
    ev.reset();
  }
}

TEST(Event, ManualSetReleasesEveryWaiterAndStaysSet) {
  Event ev(true, false);
  Waiters w(ev);
  // Untimed and timed waits are mixed, since one set has to release both kinds.
  w.spawn(100, Event::kInfinite);
  w.spawn(100, Event::kInfinite);
  w.spawn(100, kLongWait);
  w.spawn(100, kLongWait);
  ASSERT_TRUE(w.allBlocked(4));
  ev.set();
  ASSERT_TRUE(w.releasedAtLeast(4));
  std::lock_guard<std::mutex> g(w.m);
  for (bool r : w.results) EXPECT_TRUE(r);
  EXPECT_TRUE(ev.tryWait());
  EXPECT_TRUE(ev.wait(0));
}

TEST(Event, AutoSetReleasesOneWaiterMostUrgentFirst) {
  Event ev(false, false);
  Waiters w(ev);
  // A lower number is more urgent. The spawn order 120, 90, 110 differs from the expected release
  // order 90, 110, 120, so first come, first served would fail the test.
  w.spawn(120, Event::kInfinite);
  w.spawn(90, kLongWait);
  w.spawn(110, Event::kInfinite);
  ASSERT_TRUE(w.allBlocked(3));
  for (int n = 1; n <= 3; ++n) {
    ev.set();
    ASSERT_TRUE(w.releasedAtLeast(n));
    // Gives a second waiter time to count itself if the set wrongly let it through.
    taskDelay(3);
    EXPECT_EQ(w.released.load(), n) << "one set released more than one waiter";
  }
  std::lock_guard<std::mutex> g(w.m);
  EXPECT_EQ(w.order, (std::vector<int>{90, 110, 120}));
  for (bool r : w.results) EXPECT_TRUE(r);
  EXPECT_FALSE(ev.tryWait()) << "every signal went to a waiter";
}

TEST(Event, FailsToConstructWithoutASemaphore) {
  for (bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    // Made anew in each pass, so that both the manual and the auto kind meet a refusal.
    qo_test::RefuseNextNothrowAllocation refuse;
    try {
      Event ev(manual, true);
      FAIL() << "constructed an event without a semaphore";
    } catch (const OSException& e) {
      EXPECT_TRUE(refuse.refused());
      EXPECT_EQ(e.whatcode(), static_cast<u32>(ENOMEM));
      EXPECT_STREQ(e.getFile(), "qo/vok/osdep/Event");
      EXPECT_EQ(e.getLine(), 47u);
    }
  }
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

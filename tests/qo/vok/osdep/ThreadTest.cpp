/*
 * Runs Thread on the kernel layer and checks the task it spawns, then starting, joining and
 * closing, and how exceptions leaving a body are reported. A closure wrapped in BodyThread acts as
 * the thread body and usually records what it saw in locals of the test. Those locals are captured
 * by reference, so they must outlive the thread, and plain ones are read only after a join. Calls
 * that need a task of their own, or that might hang, run through closureEntry, and the test waits
 * for a flag with a limit.
 */
#include "qo/vok/osdep/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "RefusedAllocation.h"
#include "platform/vxworks.h"
#include "qo/vok/Exception.h"
#include "qo/vok/osdep/Event.h"
#include "qo/vok/osdep/PosixError.h"
#include "testing/CapturedLog.h"
#include "testing/ExpectThrowAt.h"
#include "testing/TickWait.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

const char* const kFile = "qo/vok/osdep/Thread";
using testing_support::waitUntil;

class BodyThread : public Thread {
 public:
  explicit BodyThread(std::function<i32()> body) : body_(std::move(body)) {}
  // The join has to happen in this destructor. By the time the base destructor runs, body_ is
  // destroyed and proc no longer resolves to this class, while the task could still be using both.
  ~BodyThread() override { joinAndClose(); }

 protected:
  i32 proc() override { return body_(); }

 private:
  std::function<i32()> body_;
};

// What a task sees of itself.
struct SelfView {
  std::string name;
  size_t stackSize = 0;
  int priority = 0;
  int options = 0;
  TASK_ID id = 0;
};

SelfView LookAtSelf() {
  TASK_DESC d;
  SelfView v;
  // Id 0 means the calling task. If the query fails, the view keeps its empty name and zeros,
  // which the tests' expectations then reject.
  if (taskInfoGet(0, &d) == OK) {
    v.name = d.td_name;
    v.stackSize = d.td_stackSize;
    v.priority = d.td_priority;
    v.options = d.td_options;
    v.id = d.td_id;
  }
  return v;
}

// Runs body in a kernel task with the given stack and waits for its end.
int closureEntry(_Vx_usr_arg_t closure, _Vx_usr_arg_t done, _Vx_usr_arg_t, _Vx_usr_arg_t,
                 _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                 _Vx_usr_arg_t) {
  (*reinterpret_cast<std::function<void()>*>(closure))();
  // Set last, after the closure has returned, because RunInTask deletes the closure and the flag
  // as soon as it sees true.
  reinterpret_cast<std::atomic<bool>*>(done)->store(true);
  return 0;
}

// False means the wait ran out with the flag still unset. The tests assert on the result, so a
// hang shows up as a failure.
bool WaitFor(const std::atomic<bool>& flag) {
  return waitUntil([&] { return flag.load(); });
}

// True when body finished in its task within the long wait.
bool RunInTask(const char* name, size_t stackSize, std::function<void()> body) {
  // Both live until the end of the program when the task hangs.
  auto* closure = new std::function<void()>(std::move(body));
  auto* done = new std::atomic<bool>(false);
  if (taskSpawn(name, 100, 0, stackSize, closureEntry, reinterpret_cast<_Vx_usr_arg_t>(closure),
                reinterpret_cast<_Vx_usr_arg_t>(done), 0, 0, 0, 0, 0, 0, 0, 0) == ERROR)
    return false;
  if (!WaitFor(*done)) return false;
  delete closure;
  delete done;
  return true;
}

SelfView StartAndLook(const char* name, u32 stackSize) {
  SelfView seen;
  BodyThread t([&] {
    seen = LookAtSelf();
    return 0;
  });
  t.start(name, stackSize);
  // The join orders the body's write to seen before the return, so no lock is needed.
  t.join();
  return seen;
}

int NumberOf(const std::string& name) {
  EXPECT_EQ(name.compare(0, 6, "tQoVok"), 0) << name;
  // Skips the six characters of "tQoVok", so "tQoVok12" gives 12. A wrong prefix is recorded as a
  // failure but does not stop the test.
  return std::atoi(name.c_str() + 6);
}

TEST(Thread, StackSizes) {
  struct Case {
    u32 requested;
    size_t want;
  } cases[] = {
      {4096, 32768}, {32767, 32768}, {32768, 32768}, {40000, 40000}, {0x80000000u, 32768},
  };
  // Requests below 32768 are raised to it and larger ones are kept unrounded, as 40000 shows.
  // 0x80000000 also ends up at the minimum instead of asking for a huge stack.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(StartAndLook(nullptr, c.requested).stackSize, c.want);
  }
}

TEST(Thread, StackSizeZeroTakesTheCallersOwn) {
  struct Case {
    size_t callerStack;
    size_t want;
  } cases[] = {{40000, 40000}, {8192, 32768}, {65536, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callerStack);
    SelfView seen;
    // Size 0 copies the stack size of the task that calls start, so the call is made inside a task
    // of known size. The minimum still applies: a caller with 8192 gets a thread with 32768.
    ASSERT_TRUE(RunInTask(nullptr, c.callerStack, [&] { seen = StartAndLook(nullptr, 0); }));
    EXPECT_EQ(seen.stackSize, c.want);
  }
  // A thread of the host reports its own stack.
  TASK_DESC self;
  ASSERT_EQ(taskInfoGet(0, &self), OK);
  EXPECT_EQ(StartAndLook(nullptr, 0).stackSize, self.td_stackSize < 32768 ? 32768 : self.td_stackSize);
}

TEST(Thread, PriorityOptionsAndGivenName) {
  SelfView seen = StartAndLook("tQoOwnName", 0);
  EXPECT_EQ(seen.name, "tQoOwnName");
  EXPECT_EQ(seen.priority, 100);
  EXPECT_EQ(seen.options, 0x01000000);

  // This switch is global, so it is set for one start only and cleared before anything else runs.
  // Its effect is the extra 0x100 in the options.
  qo_vok_osdep_Thread_DisableStackProfiling = 1;
  seen = StartAndLook(nullptr, 0);
  qo_vok_osdep_Thread_DisableStackProfiling = 0;
  EXPECT_EQ(seen.options, 0x01000100);
}

TEST(Thread, UnnamedThreadsSkipTakenNames) {
  // Learns where the numbering stands. If this thread was tQoVok7, the holder takes tQoVok8 and
  // the next unnamed thread has to become tQoVok9.
  const int first = NumberOf(StartAndLook(nullptr, 0).name);
  // Holds the next name while the next thread starts.
  Event release(true, false);
  const std::string taken = "tQoVok" + std::to_string(first + 1);
  BodyThread holder([&] {
    release.wait();
    return 0;
  });
  holder.start(taken.c_str(), 0);
  EXPECT_EQ(StartAndLook(nullptr, 0).name, "tQoVok" + std::to_string(first + 2));
  // Must come before the scope ends: holder is destroyed before release, and its destructor joins
  // a body that is still waiting for this event.
  release.set();
}

TEST(Thread, NamesStayDistinctWhenTasksStartThreadsTogether) {
  const int kTasks = 4;
  const int kEach = 6;
  Event release(true, false);
  std::mutex lock;
  std::vector<std::string> names;
  std::atomic<int> running(0);
  std::vector<BodyThread*> threads;
  std::atomic<bool> done[kTasks];
  std::vector<std::function<void()>> bodies;
  for (int t = 0; t < kTasks; ++t) {
    done[t] = false;
    bodies.push_back([&] {
      for (int i = 0; i < kEach; ++i) {
        auto* th = new BodyThread([&] {
          SelfView v = LookAtSelf();
          {
            std::lock_guard<std::mutex> guard(lock);
            names.push_back(v.name);
          }
          ++running;
          // Keeps the thread alive and its name in use while the others start, so the 4 * 6 = 24
          // names have to differ at the same time.
          release.wait();
          return 0;
        });
        th->start(nullptr, 0);
        // The same lock guards names, filled by the thread bodies, and threads, filled by the
        // spawning tasks.
        std::lock_guard<std::mutex> guard(lock);
        threads.push_back(th);
      }
    });
  }
  // Spawning waits until bodies is complete, because push_back can move the elements and each task
  // holds the address of one.
  for (int t = 0; t < kTasks; ++t) {
    ASSERT_NE(taskSpawn(nullptr, 100, 0, 65536, closureEntry,
                        reinterpret_cast<_Vx_usr_arg_t>(&bodies[t]),
                        reinterpret_cast<_Vx_usr_arg_t>(&done[t]), 0, 0, 0, 0, 0, 0, 0, 0),
              ERROR);
  }
  // Once these flags are set no task adds to threads any more, so the loop that deletes them needs
  // no lock.
  for (int t = 0; t < kTasks; ++t) ASSERT_TRUE(WaitFor(done[t]));
  waitUntil([&] { return running.load() >= kTasks * kEach; });
  release.set();
  // Deleting a BodyThread joins it, so names is final when it is read below.
  for (BodyThread* th : threads) delete th;
  ASSERT_EQ(names.size(), static_cast<size_t>(kTasks * kEach));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(Thread, BodyStartsAfterTheIdIsStored) {
  TASK_ID seenFromBody = 0;
  TASK_ID self = 0;
  BodyThread* tp = nullptr;
  BodyThread t([&] {
    // If the task could run before start had stored its id, this would read something other than
    // the id the task reports for itself.
    seenFromBody = tp->getTaskId();
    self = taskIdSelf();
    return 0;
  });
  // Set before start, so the body finds a valid pointer.
  tp = &t;
  EXPECT_EQ(t.getTaskId(), 0);
  t.start(nullptr, 0);
  t.join();
  EXPECT_NE(self, 0);
  EXPECT_EQ(seenFromBody, self);
  EXPECT_EQ(t.getTaskId(), self);
}

TEST(Thread, JoinWaitsForTheEndAndReturnsAtOnceAfterwards) {
  Event release(true, false);
  std::atomic<bool> bodyDone(false);
  BodyThread t([&] {
    release.wait();
    bodyDone = true;
    return 0;
  });
  t.start(nullptr, 0);
  std::atomic<bool> joined[2] = {{false}, {false}};
  std::atomic<bool> sawBodyDone[2] = {{false}, {false}};
  std::function<void()> joiners[2];
  std::atomic<bool> finished[2] = {{false}, {false}};
  for (int i = 0; i < 2; ++i) {
    joiners[i] = [&, i] {
      t.join();
      // Read right after join returns. If join came back before the body had finished, this would
      // store false.
      sawBodyDone[i] = bodyDone.load();
      joined[i] = true;
    };
    ASSERT_NE(taskSpawn(nullptr, 100, 0, 65536, closureEntry,
                        reinterpret_cast<_Vx_usr_arg_t>(&joiners[i]),
                        reinterpret_cast<_Vx_usr_arg_t>(&finished[i]), 0, 0, 0, 0, 0, 0, 0, 0),
              ERROR);
  }
  // Gives both joiners a few ticks to reach join. The body is still waiting for release, so
  // neither may have come back.
  taskDelay(5);
  EXPECT_FALSE(joined[0].load());
  EXPECT_FALSE(joined[1].load());
  release.set();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(WaitFor(finished[i]));
    EXPECT_TRUE(sawBodyDone[i].load());
  }
  t.join();  // seen already: at once
  t.join();
}

TEST(Thread, JoinOfAThreadNeverStartedReturnsAtOnce) {
  BodyThread t([] { return 0; });
  t.join();
  t.joinAndClose();
  EXPECT_FALSE(t.isStarted());
}

TEST(Thread, FailedStartLeavesNothingToWaitFor) {
  struct Case {
    int skip;  // nothrow allocations before the refused one
    u32 line;
  } cases[] = {{0, 512}, {1, 517}, {2, 569}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::atomic<int> ran(0);
    auto* t = new BodyThread([&] {
      ++ran;
      return 0;
    });
    {
      // Refusals count only the calling thread's nothrow allocations, so start is called directly
      // here and not in a helper task. With a skip of 2 the first two succeed and the third fails,
      // giving the error expected at 569.
      qo_test::RefuseNextNothrowAllocation refuse(c.skip);
      EXPECT_THROW_AT(PosixError, t->start("tQoRefused", 4096), kFile, c.line);
      EXPECT_TRUE(refuse.refused());
    }
    EXPECT_FALSE(t->isStarted());
    // The destructor's join must come back.
    ASSERT_TRUE(RunInTask(nullptr, 65536, [&] { delete t; }));
    EXPECT_EQ(ran.load(), 0);
  }
}

TEST(Thread, AStartedThreadCannotStartAgainUntilClosed) {
  std::atomic<int> runs(0);
  BodyThread t([&] {
    ++runs;
    return 0;
  });
  t.start(nullptr, 0);
  EXPECT_THROW_AT(exception::InvalidOperation, t.start(nullptr, 0), kFile, 506);
  t.join();
  // A join alone does not make the thread startable again; only joinAndClose does. The final count
  // of 2 shows that the refused starts never ran the body.
  EXPECT_THROW_AT(exception::InvalidOperation, t.start(nullptr, 0), kFile, 506);
  t.joinAndClose();
  t.start(nullptr, 0);
  t.joinAndClose();
  EXPECT_EQ(runs.load(), 2);
}

TEST(Thread, JoinFromItsOwnTaskIsRefused) {
  BodyThread* tp = nullptr;
  std::atomic<int> refusals(0);
  BodyThread t([&] {
    try {
      // A task waiting for its own end would never wake, so this has to throw instead of block.
      tp->join();
    } catch (const exception::InvalidOperation& e) {
      if (e.getLine() == 620) ++refusals;
    }
    try {
      tp->joinAndClose();
    } catch (const exception::InvalidOperation&) {
      ++refusals;
    }
    return 0;
  });
  tp = &t;
  t.start(nullptr, 0);
  // The refused calls from inside must not have closed the thread, so this one can still wait for
  // it and close it.
  t.joinAndClose();
  EXPECT_EQ(refusals.load(), 2);
  EXPECT_FALSE(t.isStarted());
}

TEST(Thread, ExceptionOutOfTheBodyIsReportedAndJoinReturns) {
  struct Case {
    std::function<i32()> body;
    std::string report;
  } cases[] = {
      {[]() -> i32 { exception::Throw<exception::Timeout>("qo/vok/Somewhere", 9); },
       "\n        Unexpected qo::vok::exception caught \n        Thrown From File: qo/vok/Somewhere\n"
       "        Thrown From Line:9\n\n        Description: " +
           std::string(exception::Timeout().what()) + "\n"},
      {[]() -> i32 { throw std::runtime_error("body failed"); },
       "\n        Unexpected std::exception caught \n        Description: body failed\n"},
      {[]() -> i32 { throw 42; },
       "\n        Unexpected std::exception caught \n        Description: ???\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    testing_support::CapturedLog log(true);
    {
      BodyThread t(c.body);
      t.start(nullptr, 0);
      t.join();
    }
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string head = "qo/vok/osdep/Thread(";
    // Start and end are compared separately because the text between them, inside the parentheses,
    // is not fixed by this test.
    EXPECT_EQ(lines[0].compare(0, head.size(), head), 0) << lines[0];
    const std::string tail = "): Release Assertion failed: " + c.report + "\a\n";
    ASSERT_GE(lines[0].size(), tail.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
  }
}

TEST(Thread, SleepCountsTicks) {
  const uint32_t before = tickGet();
  Sleep(3);
  // The unsigned difference stays right when the counter wraps: from 0xFFFFFFFE to 1 it is 3.
  EXPECT_GE(tickGet() - before, 3u);
  Thread::yield();
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

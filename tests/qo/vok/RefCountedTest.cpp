/*
 * Checks the atomic counter, the reference counting policies built for shared objects, and
 * SmartPtr on top of them. The test classes all implement IThing and add one to gDestroyed in
 * their destructors, which is how a test sees whether and how often an object died. The typed
 * tests run the same steps for each deleting policy, the static policy is tested separately
 * because it must not delete, and the last tests change one count from two tasks at once.
 */
#include "qo/vok/RefCounted.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/vxworks.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/osdep/AtomicCounter.h"
#include "qo/vok/osdep/CriticalSection.h"
#include "testing/Tasks.h"

namespace qo {
namespace vok {
namespace {

using testing_support::spawnTask;
using testing_support::waitUntil;

TEST(AtomicCounter, StepsAndSignedComparison) {
  osdep::AtomicCounter c(5);
  EXPECT_EQ(c.increment(), 6u);
  EXPECT_EQ(c.decrement(), 5u);
  EXPECT_TRUE(c.equals(5));
  // greaterThan reads both u32 values as signed. So 0x7FFFFFFF, the largest i32, is greater than
  // 0x80000000, the smallest, although it is less when compared unsigned.
  struct Case {
    u32 value;
    u32 than;
    bool greater;
  } const cases[] = {
      {2, 1, true},
      {1, 1, false},
      {0xFFFFFFFFu, 1, false},  // -1
      {0, 0xFFFFFFFFu, true},   // 0 > -1
      {0x7FFFFFFFu, 0x80000000u, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    osdep::AtomicCounter counter(k.value);
    EXPECT_EQ(counter.get(), k.value);
    EXPECT_EQ(counter.greaterThan(k.than), k.greater);
  }
  osdep::AtomicCounter wraps(0);
  EXPECT_EQ(wraps.decrement(), 0xFFFFFFFFu);
}

class IThing : public RefCountedInterface<IThing> {
 public:
  virtual int value() const = 0;

 protected:
  // Protected, so code that holds an IThing pointer cannot delete it and has to go through
  // release().
  ~IThing() = default;
};

// Shared by all the tests here, so each one sets it to zero before it creates its objects.
int gDestroyed = 0;

template <class Policy>
class Thing : public RefCountedImplementation<IThing, Policy> {
 public:
  int value() const override { return 7; }
  ~Thing() override { ++gDestroyed; }
  u32 count() const { return this->referenceCount(); }
};

osdep::CriticalSection& TestLock() {
  // Constructed on the first call, and one lock serves every LockedThing. The objects keep its
  // address, so it has to outlive them.
  static osdep::CriticalSection cs;
  return cs;
}

class LockedThing : public RefCountedImplementationEx<IThing, RefCountedCriticalSectionPolicy> {
 public:
  LockedThing() : RefCountedImplementationEx(&TestLock()) {}
  int value() const override { return 8; }
  ~LockedThing() override { ++gDestroyed; }
  u32 count() const { return referenceCount(); }
};

template <class T>
class CountedPolicies : public ::testing::Test {
 protected:
  void SetUp() override { gDestroyed = 0; }
};
using Deletable = ::testing::Types<Thing<RefCountedThreadSafePolicy>, Thing<RefCountedThreadUnsafePolicy>,
                                   LockedThing>;
TYPED_TEST_SUITE(CountedPolicies, Deletable);

TYPED_TEST(CountedPolicies, NewObjectCountsZeroAndTheLastReleaseDestroysItOnce) {
  auto* t = new TypeParam;
  EXPECT_EQ(t->count(), 0u);
  IThing* i = t;
  i->addRef();
  i->addRef();
  EXPECT_EQ(t->count(), 2u);
  i->release();
  EXPECT_EQ(gDestroyed, 0);
  EXPECT_EQ(t->count(), 1u);
  i->release();  // through the interface: the most-derived destructor runs
  EXPECT_EQ(gDestroyed, 1);
}

TYPED_TEST(CountedPolicies, SmartPtrHoldsTheObject) {
  {
    SmartPtr<IThing> a(new TypeParam);
    EXPECT_GE(a->value(), 7);
    SmartPtr<IThing> b = a;
    a = a;  // self-assignment keeps it alive
    EXPECT_EQ(gDestroyed, 0);
    a.reset();
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_FALSE(a);
    // The handle holds the last reference here. If it were dropped before the new one is taken,
    // the count would go from 1 to 0 and the object would be destroyed during the assignment.
    b = b.get();  // the same object again, as a raw pointer
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_GE(b->value(), 7);
  }
  EXPECT_EQ(gDestroyed, 1);
}

TEST(RefCountedStaticPolicy, ReleaseNeverDestroys) {
  gDestroyed = 0;
  {
    Thing<RefCountedStaticPolicy> onStack;
    for (int i = 0; i < 3; ++i) onStack.addRef();
    // Five releases against three addRefs would take a deleting policy to zero, and here that
    // would mean deleting an object on the stack.
    for (int i = 0; i < 5; ++i) onStack.release();
    SmartPtr<IThing> held(&onStack);
    held.reset();
    EXPECT_EQ(gDestroyed, 0);
  }
  EXPECT_EQ(gDestroyed, 1);  // by its scope only
}

// Tasks add and drop references in parallel; the count must come back
// exactly, and the object must live through it.
template <class T>
void RaceReferences(T* t, int rounds) {
  gDestroyed = 0;
  // Keeps the count at 1 or more while the tasks run, so none of their releases can be the last
  // one.
  t->addRef();  // the test's own reference
  constexpr int kTasks = 2;
  std::atomic<int> finished{0};
  for (int k = 0; k < kTasks; ++k) {
    ASSERT_NE(spawnTask("tRefRace", 100,
                        [&] {
                          for (int i = 0; i < rounds; ++i) {
                            t->addRef();
                            t->release();
                          }
                          // Counted after the task's last release, so once both tasks are in,
                          // nothing else changes the count that is read below.
                          ++finished;
                        }),
              ERROR);
  }
  ASSERT_TRUE(waitUntil([&] { return finished.load() == kTasks; }));
  EXPECT_EQ(t->count(), 1u);
  EXPECT_EQ(gDestroyed, 0);
  t->release();
  EXPECT_EQ(gDestroyed, 1);
}

TEST(RefCountedThreadSafePolicy, ParallelReferencesLeaveTheCountUnchanged) {
  RaceReferences(new Thing<RefCountedThreadSafePolicy>, 1000000);
}

TEST(RefCountedCriticalSectionPolicy, ParallelReferencesLeaveTheCountUnchanged) {
  RaceReferences(new LockedThing, 2000);
}

}  // namespace
}  // namespace vok
}  // namespace qo

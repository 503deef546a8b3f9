/*
 * Exercises the growable array Vector: growth, exact reservation, copying, resizing, and what
 * remains after a failed copy or an oversized request. Tests that watch element lifetimes store
 * Tracked objects, whose static counters are shared by all instances. The fixture resets those
 * counters before each test and afterwards checks that no instance is left, so Tracked vectors
 * have to be local to a test body.
 */
#include "qo/vok/Vector.h"

#include <gtest/gtest.h>

#include <string>

#include "qo/vok/Exception.h"
#include "qo/vok/StringBase.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace {

using exception::OutOfRange;
const char* const kSafeFile = "qo/vok/SafeInteger";

// Counts live instances; the copy that finds copiesLeft at 0 throws.
struct Tracked {
  static int live;
  // A negative value lets copies go on without limit. From 0 up it is the number of copies that
  // still succeed, and it stays at 0 after the throw, so it has to be reset before copying again.
  static int copiesLeft;
  int value;
  explicit Tracked(int v = 0) : value(v) { ++live; }
  Tracked(const Tracked& o) : value(o.value) {
    // Throws before live is raised: a constructor that throws gets no matching destructor call, so
    // counting first would leave live one too high.
    if (copiesLeft == 0) throw std::runtime_error("copy failed");
    if (copiesLeft > 0) --copiesLeft;
    ++live;
  }
  ~Tracked() { --live; }
  Tracked& operator=(const Tracked&) = default;
};
int Tracked::live = 0;
int Tracked::copiesLeft = -1;

class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tracked::live = 0;
    Tracked::copiesLeft = -1;
  }
  void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

TEST_F(VectorTest, CapacityGrowsToTwicePlusOne) {
  Vector<u32> v;
  EXPECT_EQ(v.begin(), nullptr);
  // A full block of n elements is replaced by one of 2n+1. Pushes 1, 2, 4 and 8 find it full,
  // giving 1, 3, 7 and 15.
  const u32 expected[] = {1, 3, 3, 7, 7, 7, 7, 15};
  for (u32 i = 0; i < 8; ++i) {
    v.push_back(i * 10);
    EXPECT_EQ(v.capacity(), expected[i]) << i;
  }
  EXPECT_EQ(v.size(), 8u);
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(v[i], i * 10);
  // Derived from the capacity of 15, not from the size of 8, which would give 17.
  EXPECT_EQ(v.nextCapacity(), 31u);
}

TEST_F(VectorTest, ReserveAllocatesExactlyWhenShort) {
  Vector<u32> v;
  for (u32 i = 0; i < 4; ++i) v.push_back(i);
  ASSERT_EQ(v.capacity(), 7u);
  const u32* block = v.begin();
  v.reserve(5);
  EXPECT_EQ(v.begin(), block);
  EXPECT_EQ(v.capacity(), 7u);
  // An explicit reserve gets exactly what it asks for, 9, where growth by push_back would have
  // gone from 7 to 15.
  v.reserve(9);
  EXPECT_EQ(v.capacity(), 9u);
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(v[3], 3u);
  v.clear();
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.capacity(), 9u);
}

TEST_F(VectorTest, SizedConstructionZeroesAndZeroAllocatesNothing) {
  const Vector<u32> v(3);
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v.capacity(), 3u);
  for (u32 x : v) EXPECT_EQ(x, 0u);
  const Vector<u32> none(0);
  EXPECT_EQ(none.begin(), nullptr);
  const Vector<u32> copyOfEmpty(none);
  EXPECT_EQ(copyOfEmpty.begin(), nullptr);
  Vector<u32> assigned;
  assigned = none;
  EXPECT_EQ(assigned.begin(), nullptr);
}

TEST_F(VectorTest, CopiesAreExactAndIndependent) {
  Vector<WString> v;
  v.push_back(WString(u"a"));
  v.push_back(WString(u"b"));
  v.push_back(WString(u"c"));
  v.push_back(WString(u"d"));
  Vector<WString> copy(v);
  EXPECT_EQ(copy.size(), 4u);
  EXPECT_EQ(copy.capacity(), 4u);
  copy[0] = u"changed";
  EXPECT_EQ(v[0], WString(u"a"));
  Vector<WString> other;
  other.push_back(WString(u"x"));
  other = v;
  EXPECT_EQ(other.size(), 4u);
  EXPECT_EQ(other[3], WString(u"d"));
  other.swap(copy);
  EXPECT_EQ(other[0], WString(u"changed"));
  EXPECT_EQ(copy[0], WString(u"a"));
}

// The value may live in the block that growth replaces.
TEST_F(VectorTest, PushBackOfOwnElementDuringGrowth) {
  Vector<WString> v;
  v.push_back(WString(u"first"));
  // The second and fourth pushes find the block full (capacities 1 and 3), so their argument
  // refers into the block being replaced.
  v.push_back(v[0]);
  v.push_back(v[1]);
  v.push_back(v[2]);
  ASSERT_EQ(v.size(), 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(v[i], WString(u"first"));
}

TEST_F(VectorTest, ResizeShrinksAndGrowsExactly) {
  Vector<Tracked> v;
  for (int i = 0; i < 3; ++i) v.push_back(Tracked(i));
  v.resize(1, Tracked());
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(Tracked::live, 1);
  // Three pushes left a capacity of 3, so this needs a new block while the fill value still sits
  // in the old one. The block is sized to 4, not 7.
  v.resize(4, v[0]);
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(v.capacity(), 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(v[i].value, 0);
  EXPECT_EQ(Tracked::live, 4);
}

TEST_F(VectorTest, PushBackUniqueIgnoresCase) {
  Vector<WString> v;
  EXPECT_TRUE(v.pushBackUnique(WString(u"ABC")));
  EXPECT_FALSE(v.pushBackUnique(WString(u"abc")));
  EXPECT_TRUE(v.pushBackUnique(WString(u"abd")));
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].compare(WString(u"ABC")), 0);
}

// Every operation that copies into a new block: a copy that fails part-way
// leaves the vector as it was, destroys the copies made and frees the block
// (LeakSanitizer sees the block otherwise).
TEST_F(VectorTest, ThrowingCopyLeavesVectorUnchanged) {
  struct Op {
    const char* name;
    // With three elements stored, resize copies those plus 7 fill values, and push_back those plus
    // the new one. failAt runs through each of these positions.
    int copies;  // copies the operation makes
    void (*run)(Vector<Tracked>&);
  } const ops[] = {
      {"copy", 3, [](Vector<Tracked>& v) { Vector<Tracked> c(v); }},
      {"assign", 3, [](Vector<Tracked>& v) { Vector<Tracked> c; c = v; }},
      {"reserve", 3, [](Vector<Tracked>& v) { v.reserve(10); }},
      {"resize", 10, [](Vector<Tracked>& v) { v.resize(10, Tracked(9)); }},
      {"push_back", 4, [](Vector<Tracked>& v) { v.push_back(Tracked(9)); }},
  };
  for (const Op& op : ops) {
    for (int failAt = 0; failAt < op.copies; ++failAt) {
      SCOPED_TRACE(std::string(op.name) + " " + std::to_string(failAt));
      Vector<Tracked> v;
      for (int i = 0; i < 3; ++i) v.push_back(Tracked(i));
      // The block has to be full here, or push_back would not copy the old elements and its count
      // of 4 would be wrong.
      ASSERT_EQ(v.capacity(), 3u);
      const int liveBefore = Tracked::live;
      Tracked::copiesLeft = failAt;
      EXPECT_THROW(op.run(v), std::runtime_error);
      Tracked::copiesLeft = -1;
      EXPECT_EQ(Tracked::live, liveBefore);
      ASSERT_EQ(v.size(), 3u);
      EXPECT_EQ(v.capacity(), 3u);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i].value, i);
    }
  }
}

TEST_F(VectorTest, ByteSizesAreOverflowTested) {
  // 0x40000000 elements of 4 bytes make 2^32 bytes, which wraps to 0 in 32 bits.
  EXPECT_THROW_AT(OutOfRange, Vector<u32> v(0x40000000u), kSafeFile, 163);
  Vector<u32> v;
  v.push_back(1);
  EXPECT_THROW_AT(OutOfRange, v.reserve(0x40000000u), kSafeFile, 163);
  EXPECT_THROW_AT(OutOfRange, v.resize(0x40000000u, 0), kSafeFile, 163);
  Vector<u64> wide;
  EXPECT_THROW_AT(OutOfRange, wide.reserve(0xFFFFFFFFu), kSafeFile, 163);
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], 1u);
}

}  // namespace
}  // namespace vok
}  // namespace qo

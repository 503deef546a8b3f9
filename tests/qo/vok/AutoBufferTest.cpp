/*
 * Checks a byte buffer whose copies share one block until a handle changes it, along with a view
 * onto such a buffer and a sink that collects writes in one. Tests compare data() pointers to tell
 * sharing from copying, and capacities to tell which call allocated. append allocates with slack,
 * while grow and reserve take exactly what is asked. The task test runs the same sharing from
 * several tasks at once.
 */
#include "qo/vok/AutoBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/vxworks.h"
#include "qo/vok/BufferWrapper.h"
#include "qo/vok/Exception.h"
#include "qo/vok/OutputBuffer.h"
#include "testing/ExpectThrowAt.h"
#include "testing/Tasks.h"

namespace qo {
namespace vok {
namespace {

// Handles size 0 apart because data() may then be null, which must not go to the std::string
// constructor.
std::string Bytes(const AutoBuffer& b) {
  return b.size() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(AutoBuffer, Construction) {
  const char text[] = "hello";
  // Building from a size only reserves room, so size stays 0; building from bytes adds the slack
  // of 128 as append does.
  struct Case {
    const char* name;
    AutoBuffer buffer;
    bool hasData;
    u32 size;
    u32 capacity;
  } const cases[] = {
      {"no block", AutoBuffer(), false, 0, 0},
      {"0 bytes", AutoBuffer(0u), false, 0, 0},
      {"10 bytes", AutoBuffer(10u), true, 0, 10},
      {"copied bytes", AutoBuffer(text, 5), true, 5, 5 + 128},
      {"0 copied bytes", AutoBuffer(text, 0), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.buffer.data() != nullptr, c.hasData);
    EXPECT_EQ(c.buffer.size(), c.size);
    EXPECT_EQ(c.buffer.capacity(), c.capacity);
  }
  EXPECT_EQ(Bytes(cases[3].buffer), "hello");
}

TEST(AutoBuffer, AppendLeavesSlackOfAtLeast128OrATenth) {
  static const u8 zeros[2000] = {};
  // The slack is taken from the new size, not the old: 10 + 5 = 15 gives 143, and 1000 + 1000 =
  // 2000 gives a tenth of 200, so 2200.
  struct Case {
    u32 start;      // AutoBuffer(start), then grown by start bytes
    u32 appended;
    u32 capacity;   // afterwards
  } const cases[] = {
      {0, 3, 131},        // empty: 3 + 128
      {0, 100, 228},
      {1000, 1000, 2200},  // needs 2000: a tenth is more than 128
      {10, 5, 143},
      {200, 0, 200},      // nothing appended, nothing allocated
      {50, 50, 228},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.appended);
    AutoBuffer b(c.start);
    // Fills the buffer to its capacity, so that a non-empty append is forced to allocate.
    b.grow(c.start);
    b.append(zeros, c.appended);
    EXPECT_EQ(b.size(), c.start + c.appended);
    EXPECT_EQ(b.capacity(), c.capacity);
  }
  // Within the slack nothing moves.
  AutoBuffer b(zeros, 3);
  const u8* before = b.data();
  // 3 + 128 = 131 fills the block to its last byte; one more would force a move.
  b.append(zeros, 128);
  EXPECT_EQ(b.capacity(), 131u);
  EXPECT_EQ(b.data(), before);
}

TEST(AutoBuffer, GrowAndReserveAllocateExactly) {
  AutoBuffer b;
  b.grow(10);
  EXPECT_EQ(b.size(), 10u);
  EXPECT_EQ(b.capacity(), 10u);
  // The block was full at 10, so it becomes 15 with no slack, unlike append.
  b.grow(5);
  EXPECT_EQ(b.capacity(), 15u);
  b.reserve(100);
  EXPECT_EQ(b.capacity(), 100u);
  EXPECT_EQ(b.size(), 15u);
  // A smaller request never shrinks the block.
  b.reserve(50);
  EXPECT_EQ(b.capacity(), 100u);
  AutoBuffer none;
  none.grow(0);  // an empty block, no bytes
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0u);
}

TEST(AutoBuffer, SizeOverflowThrowsAndKeepsTheBuffer) {
  const char* const kSafe = "qo/vok/SafeInteger";
  const u8 one[1] = {0x5A};
  // One byte must be present for the sum to overflow: 1 + 0xFFFFFFFF does not fit in 32 bits.
  AutoBuffer b(one, 1);
  // A count of 0xFFFFFFFF is refused before a byte of the source is read.
  EXPECT_THROW_AT(exception::OutOfRange, b.append(one, 0xFFFFFFFFu), kSafe, 125);
  EXPECT_THROW_AT(exception::OutOfRange, b.grow(0xFFFFFFFFu), kSafe, 125);
  AutoBuffer shared(b);
  EXPECT_THROW_AT(exception::OutOfRange, shared.grow(0xFFFFFFFFu), kSafe, 125);
  EXPECT_EQ(Bytes(b), "\x5A");
  EXPECT_EQ(b.capacity(), 129u);
  // The size check comes before the detach, so a failed grow leaves the two handles on the same
  // block.
  EXPECT_EQ(shared.data(), b.data());
}

TEST(AutoBuffer, SharedBlockIsCopiedBeforeItChanges) {
  AutoBuffer a("abc", 3);
  AutoBuffer b(a);
  // data() does not detach, so writing through it while shared would change the other handle too;
  // call grow or reserve first.
  EXPECT_EQ(a.data(), b.data());
  EXPECT_TRUE(a.isShared());

  b.append("de", 2);
  EXPECT_EQ(Bytes(a), "abc");
  EXPECT_EQ(Bytes(b), "abcde");
  EXPECT_NE(a.data(), b.data());
  EXPECT_FALSE(a.isShared());
  EXPECT_EQ(b.capacity(), 5u + 128);

  // Each kind of change detaches.
  struct Case {
    const char* name;
    // The grow and reserve cases write through data() afterwards, which is only right because the
    // call has detached. That holds even for reserve(2), which needs no more room than the block
    // has.
    void (*change)(AutoBuffer&);
    const char* result;
  } const cases[] = {
      {"grow", [](AutoBuffer& x) { x.grow(2); x.data()[3] = 'x'; x.data()[4] = 'y'; }, "abcxy"},
      {"reserve", [](AutoBuffer& x) { x.reserve(1000); }, "abc"},
      {"reserve within the capacity", [](AutoBuffer& x) { x.reserve(2); x.data()[0] = 'z'; }, "zbc"},
      {"append", [](AutoBuffer& x) { x.append("!", 1); }, "abc!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AutoBuffer other = a;
    c.change(other);
    EXPECT_EQ(Bytes(a), "abc");
    EXPECT_EQ(Bytes(other), c.result);
    EXPECT_NE(other.data(), a.data());
  }
  // Each handle made in the loop has gone by now, so a count that was not given back would show
  // here.
  EXPECT_FALSE(a.isShared());
}

TEST(AutoBuffer, ClearLetsGoOfASharedBlockAndEmptiesAnOwnOne) {
  AutoBuffer a("abc", 3);
  AutoBuffer b(a);
  // On a shared block clear only drops this handle's reference, leaving it without data; the other
  // handle keeps its bytes.
  b.clear();
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(Bytes(a), "abc");
  EXPECT_FALSE(a.isShared());

  const u8* before = a.data();
  // A sole owner keeps its block and capacity (3 + 128), so refilling the buffer needs no new
  // allocation.
  a.clear();
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.capacity(), 131u);
  EXPECT_EQ(a.data(), before);
}

TEST(AutoBuffer, AssignmentSharesAndReleases) {
  AutoBuffer a("abc", 3);
  AutoBuffer b("xyz", 3);
  b = a;
  EXPECT_EQ(b.data(), a.data());
  // Self-assignment, and assignment between handles of one block, must neither free the block nor
  // leave the count wrong; the checks after release would show either.
  b = b;
  a = b;  // the same block
  EXPECT_TRUE(a.isShared());
  a.release();
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_FALSE(b.isShared());
  EXPECT_EQ(Bytes(b), "abc");
}

TEST(AutoBuffer, AppendingItsOwnBytes) {
  // An own block full to capacity moves when it grows; the source moves with it.
  AutoBuffer own(4u);
  own.grow(4);
  for (u8 i = 0; i < 4; ++i) own.data()[i] = static_cast<u8>('a' + i);
  // Needs 7 bytes where 4 fit, so the source pointer refers to a block that is being replaced. The
  // bytes must be copied before that block is freed.
  own.append(own.data() + 1, 3);
  EXPECT_EQ(Bytes(own), "abcdbcd");

  // From a shared block: the copy is filled before the old block is let go.
  AutoBuffer a("pq", 2);
  AutoBuffer b(a);
  b.append(b.data(), b.size());
  EXPECT_EQ(Bytes(b), "pqpq");
  EXPECT_EQ(Bytes(a), "pq");

  // Without growing.
  AutoBuffer c("xy", 2);
  // The capacity is 130, so the bytes go from positions 0-1 to 2-3 of the same block without
  // overlapping.
  c.append(c.data(), 2);
  EXPECT_EQ(Bytes(c), "xyxy");
}

TEST(AutoBuffer, EmptyCopiesAllocateNothing) {
  AutoBuffer a(0u);
  // A size of 0 gives no data, yet the copies still count as shared, as the check after the append
  // shows.
  AutoBuffer b(a);
  // Unlike append with 0 bytes, grow(0) parts the handles even though the size does not change.
  b.grow(0);  // detaches with nothing to copy
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(b.capacity(), 0u);
  EXPECT_FALSE(a.isShared());
  AutoBuffer c(a);
  c.append(nullptr, 0);  // n = 0 never touches the block
  EXPECT_TRUE(a.isShared());
  AutoBuffer none;
  none.append(nullptr, 0);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.capacity(), 0u);
}

TEST(AutoBuffer, HandlesOnSeveralTasksShareOneBlock) {
  AutoBuffer original("shared", 6);
  constexpr int kTasks = 3;
  constexpr int kRounds = 100000;
  std::atomic<int> finished{0};
  std::atomic<int> wrong{0};
  for (int t = 0; t < kTasks; ++t) {
    // The task body captures locals by reference, so the test has to wait for the tasks to finish
    // before those locals go out of scope.
    ASSERT_NE(testing_support::spawnTask("tBufShare", 100,
                                       [&] {
                                         AutoBuffer mine(original);
                                         // Each round takes and drops references to the one block
                                         // while the other tasks do the same; a count that was not
                                         // atomic could free it early or never.
                                         for (int i = 0; i < kRounds; ++i) {
                                           AutoBuffer copy(mine);
                                           AutoBuffer another;
                                           another = copy;
                                           if (another.data() != original.data()) ++wrong;
                                         }
                                         mine.append("!", 1);  // detaches, never disturbs the others
                                         if (Bytes(mine) != "shared!") ++wrong;
                                         // Counted last, when mine already has its own block and
                                         // the copies of each round are gone. That is why original
                                         // can be expected to be unshared once all tasks have
                                         // reported.
                                         ++finished;
                                       }),
              ERROR);
  }
  ASSERT_TRUE(testing_support::waitUntil([&] { return finished.load() == kTasks; }));
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(original.isShared());
  EXPECT_EQ(Bytes(original), "shared");
}

TEST(BufferWrapper, ViewsTheBuffer) {
  AutoBuffer a("abc", 3);
  // The view holds the buffer's own pointer, so it is good only while that block lives and stays
  // in place.
  const BufferWrapper view(a);
  EXPECT_EQ(view.data, a.data());
  EXPECT_EQ(view.size, 3u);
  // Braces keep this from being parsed as a function declaration. The temporary buffer is gone
  // after this line, which does no harm here as the view's pointer is null.
  const BufferWrapper empty{AutoBuffer()};
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.size, 0u);
}

TEST(MemBufferOutputBuffer, CollectsWrites) {
  MemBufferOutputBuffer out(16);
  EXPECT_EQ(out.buffer().capacity(), 16u);
  IOutputBuffer& sink = out;
  // The three writes add 3 + 0 + 4 = 7 bytes, within the 16 reserved, so the capacity must not
  // change.
  sink.write(BufferWrapper("<a>", 3));
  sink.write(BufferWrapper("", 0));
  sink.write(BufferWrapper("</a>", 4));
  EXPECT_EQ(Bytes(out.buffer()), "<a></a>");
  EXPECT_EQ(out.buffer().capacity(), 16u);
}

}  // namespace
}  // namespace vok
}  // namespace qo

/*
 * Takes the GUIDs from MakeGUID apart into timestamp, clock sequence and node, and checks how
 * CallQPC turns counter ticks into time units. The fixture resets the generator and releases
 * HostInfo around each test, and can put FakeClock behind the generator through SetGuidClockHooks.
 * Tests then move the counter by hand and compare consecutive GUIDs. The hooks are shared state,
 * so they are set back to null after use, and the generator is reset after they change.
 */
#include "qo/vok/osdep/MakeGUID.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "testing/Tasks.h"
#include "platform/vxworks.h"
#include "qo/vok/Guid.h"
#include "qo/vok/TimeUnits.h"
#include "qo/vok/osdep/AdapterDoubles.h"
#include "qo/vok/osdep/CurrentSystemTime.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using doubles::Adapter;
using doubles::AdapterDoubles;

// 100 ns units between the Gregorian start of version 1 timestamps, 15 October 1582, and 1 January
// 1601.
const u64 kGregorianTo1601 = 0x00146BF33E42C000ull;

// Joins the 60-bit timestamp: Data1 holds the low 32 bits, Data2 the next 16, Data3 the top 12.
// The mask drops the version nibble, which would otherwise land in bits 60 to 63.
u64 Timestamp(const _GUID& g) {
  return static_cast<u64>(g.Data1) | (static_cast<u64>(g.Data2) << 32) |
         (static_cast<u64>(g.Data3 & 0x0FFF) << 48);
}
// The sequence has 14 bits. The mask removes the two variant bits, so bytes 0xBF 0xFF give 0x3FFF.
u16 ClockSequence(const _GUID& g) {
  return static_cast<u16>(((g.Data4[0] & 0x3F) << 8) | g.Data4[1]);
}
std::array<u8, 6> Node(const _GUID& g) {
  std::array<u8, 6> n;
  std::memcpy(n.data(), g.Data4 + 2, 6);
  return n;
}
void ExpectLayout(const _GUID& g) {
  EXPECT_EQ(g.Data3 & 0xF000, 0x1000) << "version 1";
  EXPECT_EQ(g.Data4[0] & 0xC0, 0x80) << "variant bits 10";
}
// Now, counted as the GUID's timestamp.
u64 ClockTimestamp() {
  // The conversion counts from 1601, so the offset is added to reach the 1582 start that
  // Timestamp() uses.
  return static_cast<u64>(nQOZK100::toEpochCount(CurrentSystemTime(), nQOZK100::kEpoch1601,
                                                 nQOZK100::kTimeUnit100Nanoseconds,
                                                 nQOZK100::kRoundTowardZero, nullptr)) +
         kGregorianTo1601;
}

// A counter that moves only when told, ticking 10^7 per second so that one
// tick is one GUID time unit. Only the test's own task makes GUIDs with it.
struct FakeClock {
  // Static because the hooks are plain function pointers and carry no object.
  static u64 counter;
  static int yields;
  static int yieldsUntilTick;  // the wait's yields before a tick
  static u64 Counter() { return counter; }
  static u32 Frequency() { return 10000000u; }
  static void Yield() {
    ++yields;
    // With yieldsUntilTick at 3 the first three yields bring it to 0 and the fourth to -1, which
    // ticks. With 0 the first yield ticks. It stays negative afterwards, so further yields tick
    // too.
    if (--yieldsUntilTick < 0) ++counter;
  }
};
u64 FakeClock::counter = 0;
int FakeClock::yields = 0;
int FakeClock::yieldsUntilTick = 0;

class MakeGUIDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostInfo::releaseInstance();
    ResetGuidGenerator();
  }
  void TearDown() override {
    // Null hooks bring back the real clock. The reset follows, so that no state from the fake
    // counter reaches the next test.
    SetGuidClockHooks(GuidClockHooks{nullptr, nullptr, nullptr});
    ResetGuidGenerator();
    HostInfo::releaseInstance();
  }
  void useFakeClock(u64 start) {
    FakeClock::counter = start;
    FakeClock::yields = 0;
    FakeClock::yieldsUntilTick = 0;
    SetGuidClockHooks(GuidClockHooks{&FakeClock::Counter, &FakeClock::Frequency, &FakeClock::Yield});
    // Without the reset, a start below the last counter value would look like a clock going back
    // and step the sequence.
    ResetGuidGenerator();
  }
};

TEST_F(MakeGUIDTest, RealClockGuidsHaveTheLayoutAndRisingTimestamps) {
  const u64 before = ClockTimestamp();
  std::vector<_GUID> guids;
  for (int i = 0; i < 200; ++i) guids.push_back(MakeGUID());
  const u64 after = ClockTimestamp();
  for (size_t i = 0; i < guids.size(); ++i) {
    ExpectLayout(guids[i]);
    if (i > 0) {
      // Strictly less: equal timestamps under one clock sequence and node would be equal GUIDs.
      EXPECT_LT(Timestamp(guids[i - 1]), Timestamp(guids[i])) << i;
      EXPECT_EQ(ClockSequence(guids[i - 1]), ClockSequence(guids[i])) << i;
    }
  }
  // Anchored to the real-time clock: within a second of it.
  EXPECT_GE(Timestamp(guids.front()) + 10000000u, before);
  // The second of tolerance is added to one side rather than subtracted from the other, which
  // keeps the unsigned values from wrapping.
  EXPECT_LE(Timestamp(guids.back()), after + 10000000u);
}

TEST_F(MakeGUIDTest, DefaultGuidValueIsAFreshOne) {
  useFakeClock(777);
  const Guid a;
  // Moved by hand, so that the second Guid is exactly one unit later and need not wait for a tick.
  ++FakeClock::counter;
  const Guid b;
  ExpectLayout(a);
  EXPECT_EQ(Timestamp(b), Timestamp(a) + 1);
  EXPECT_TRUE(a != b);
}

TEST_F(MakeGUIDTest, SuccessiveCounterTicksAreSuccessiveTimestamps) {
  useFakeClock(5000000000ull);
  const u64 before = ClockTimestamp();
  const _GUID first = MakeGUID();
  EXPECT_GE(Timestamp(first) + 10000000u, before);
  EXPECT_LE(Timestamp(first), ClockTimestamp() + 10000000u);
  ++FakeClock::counter;
  const _GUID second = MakeGUID();
  EXPECT_EQ(Timestamp(second), Timestamp(first) + 1);
  EXPECT_EQ(ClockSequence(second), ClockSequence(first));
  // The counter had moved before the second call, so there was nothing to wait for.
  EXPECT_EQ(FakeClock::yields, 0);
}

TEST_F(MakeGUIDTest, StandingCounterIsWaitedFor) {
  useFakeClock(1000);
  const _GUID first = MakeGUID();
  FakeClock::yieldsUntilTick = 3;  // the fourth yield sees the counter move
  const _GUID second = MakeGUID();
  // The first GUID used up counter value 1000, so the second has to yield until the counter reads
  // 1001.
  EXPECT_EQ(FakeClock::yields, 4);
  EXPECT_EQ(Timestamp(second), Timestamp(first) + 1);
  EXPECT_EQ(ClockSequence(second), ClockSequence(first));
}

TEST_F(MakeGUIDTest, CounterGoingBackStepsTheClockSequence) {
  useFakeClock(1000);
  const _GUID first = MakeGUID();
  FakeClock::counter = 994;
  const _GUID back = MakeGUID();
  // From 1000 to 994 is six ticks, and the timestamp follows the counter down. The stepped
  // sequence is what keeps such GUIDs distinct from earlier ones.
  EXPECT_EQ(Timestamp(back) + 6, Timestamp(first));
  EXPECT_EQ(ClockSequence(back), (ClockSequence(first) + 1) & 0x3FFF);
  ExpectLayout(back);
  // 995 is still below the first reading of 1000, so the comparison is with the latest counter
  // value, not the highest one seen.
  FakeClock::counter = 995;  // forward again: the sequence stays
  const _GUID forward = MakeGUID();
  EXPECT_EQ(ClockSequence(forward), ClockSequence(back));
  EXPECT_EQ(FakeClock::yields, 0);
}

TEST_F(MakeGUIDTest, ClockSequenceWrapsAfter0x3FFF) {
  useFakeClock(100000);
  u16 sequence = ClockSequence(MakeGUID());
  // Step back until the sequence has gone round once.
  bool wrapped = false;
  // 0x4000 steps cover the whole 14-bit range, so the wrap is met whatever the starting sequence.
  // The counter starts at 100000 and falls by at most 16384, so it cannot pass zero.
  for (int i = 0; i < 0x4000 && !wrapped; ++i) {
    --FakeClock::counter;
    const _GUID g = MakeGUID();
    const u16 next = ClockSequence(g);
    ASSERT_EQ(next, (sequence + 1) & 0x3FFF);
    ASSERT_EQ(g.Data4[0] & 0xC0, 0x80);
    // True just at the step from 0x3FFF to 0, which also ends the loop.
    wrapped = sequence == 0x3FFF && next == 0;
    sequence = next;
  }
  EXPECT_TRUE(wrapped);
}

// One set of adapters and the node expected from it. When random is true, node is left empty and
// not compared.
struct NodeCase {
  const char* name;
  std::vector<Adapter> adapters;
  bool random;
  std::array<u8, 6> node;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of raw
// bytes.
void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

class MakeGUIDNodeTest : public MakeGUIDTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(MakeGUIDNodeTest, NodeFromTheFirstMacOrRandom) {
  const NodeCase& c = GetParam();
  // Installed after SetUp has released HostInfo and before the first GUID is made, since the node
  // is taken from these adapters.
  AdapterDoubles installed(c.adapters);
  const _GUID g = MakeGUID();
  ExpectLayout(g);
  if (c.random) {
    // A random node cannot be predicted, so just its top bit is checked.
    EXPECT_EQ(g.Data4[2] & 0x80, 0x80);
  } else {
    EXPECT_EQ(Node(g), c.node);
  }
}

// An all-zero MAC is passed over, and of two usable ones the first wins. A wrong separator, a
// non-hex digit or a missing last digit leads to a random node. The case names become test names,
// so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeGUIDNodeTest,
    ::testing::Values(
        NodeCase{"ZeroFirstThenMac",
                 {{"00:00:00:00:00:00", "10.0.0.1"}, {"02:1a:2b:4d:5e:6f", "10.0.0.2"}},
                 false,
                 {0x02, 0x1A, 0x2B, 0x4D, 0x5E, 0x6F}},
        NodeCase{"UpperCaseDigits",
                 {{"AA:BB:CC:DD:EE:F0", "10.0.0.1"}, {"02:1a:2b:4d:5e:6f", "10.0.0.2"}},
                 false,
                 {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0}},
        NodeCase{"OnlyZeroMacs", {{"00:00:00:00:00:00", "10.0.0.1"}}, true, {}},
        NodeCase{"NoAdapters", {}, true, {}},
        NodeCase{"WrongSeparator", {{"02-1a-2b-4d-5e-6f", "10.0.0.1"}}, true, {}},
        NodeCase{"WrongDigit", {{"02:1g:2b:4d:5e:6f", "10.0.0.1"}}, true, {}},
        NodeCase{"TooShort", {{"02:1a:2b:4d:5e:6", "10.0.0.1"}}, true, {}}),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return std::string(info.param.name); });

TEST_F(MakeGUIDTest, TasksAtOnceNeverGetTheSameGuid) {
  const int kTasks = 4;
  const int kEach = 500;
  std::vector<std::vector<_GUID>> made(kTasks);
  std::atomic<int> done(0);
  std::atomic<bool> go(false);
  for (int t = 0; t < kTasks; ++t) {
    // Each task fills its own vector, so no lock is needed. The outer vector already has its final
    // size, which keeps this pointer valid.
    std::vector<_GUID>* mine = &made[t];
    ASSERT_NE(testing_support::spawnTask(nullptr, 100,
                                       [mine, &done, &go]() {
                                         while (!go.load()) taskDelay(0);
                                         // The tasks wait for go before this loop, so that their
                                         // calls overlap instead of running one task after
                                         // another.
                                         for (int i = 0; i < kEach; ++i) mine->push_back(MakeGUID());
                                         ++done;
                                       }),
              ERROR);
  }
  go = true;
  // The vectors are read after the count is complete. Each task raises done after its last
  // push_back, so its writes are visible here.
  ASSERT_TRUE(testing_support::waitUntil([&]() { return done.load() == kTasks; }));
  std::set<std::array<u8, 16>> seen;
  for (const std::vector<_GUID>& list : made) {
    for (const _GUID& g : list) {
      ExpectLayout(g);
      std::array<u8, 16> bytes;
      std::memcpy(bytes.data(), &g, 16);
      EXPECT_TRUE(seen.insert(bytes).second) << "duplicate GUID";
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kTasks * kEach));
}

// The expected value is counter * (10^9 / unit) / frequency with both divisions truncated, unit
// being in nanoseconds. For frequency 1000, counter 3 and unit 3 that is 333333333 * 3 / 1000 =
// 999999; dividing once at the end would give 1000000. A zero frequency yields 0.
struct CounterCase {
  u32 frequency;
  u64 counter;
  u32 unit;
  u64 expected;
};

TEST(CallQPCTest, CounterInUnits) {
  const CounterCase cases[] = {
      {33000000u, 33000000u, 100, 10000000u},  // one second at 33 MHz
      {33000000u, 33000000u, 1000, 1000000u},
      {33000000u, 33000000u, 1000000, 1000u},
      {33000000u, 33000000u, 1000000000, 1u},
      {33000000u, 1ull << 40, 100, 333185341750ull},
      {1000000000u, 0xFFFFFFFFFFFFFFFFull, 100, 184467440737095516ull},  // product beyond 64 bits
      {0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull, 1, 4294967297000000000ull},
      {1000000000u, 123456789u, 1000, 123456u},
      {1000000000u, 1000000000u, 10, 100000000u},  // other units: 10^9 / unit
      {1000u, 3u, 3, 999999u},
      {0u, 5u, 100, 0u},
  };
  // Static so that the lambdas can read them without a capture, which a conversion to a function
  // pointer requires.
  static u64 counter = 0;
  static u32 frequency = 0;
  SetGuidClockHooks(GuidClockHooks{[]() -> u64 { return counter; },
                                   []() -> u32 { return frequency; }, nullptr});
  for (const CounterCase& c : cases) {
    frequency = c.frequency;
    counter = c.counter;
    // Built anew for each case, once the frequency and counter it will see are set.
    CallQPC qpc;
    EXPECT_EQ(qpc.frequency(), c.frequency);
    EXPECT_EQ(qpc.now(c.unit), c.expected) << c.frequency << " " << c.counter << " " << c.unit;
  }
  SetGuidClockHooks(GuidClockHooks{nullptr, nullptr, nullptr});
  CallQPC real;
  EXPECT_EQ(real.frequency(), qoTimestampFreq());
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

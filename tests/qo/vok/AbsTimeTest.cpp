/*
 * Checks times held as 128-bit fixed point, written as four 32-bit words from high to low: two for
 * signed whole seconds, two for the fraction. Expected values are compared word by word, so a
 * rounding error in the lowest bits shows. The arithmetic test chains its steps, each using the
 * values left by the one before.
 */
#include "qo/vok/AbsTime.h"

#include <gtest/gtest.h>

#include "qo/vok/RelTime.h"
#include "qo/vok/TimeWords.h"

namespace qo {
namespace vok {
namespace testing {
namespace {

TEST(AbsTime, Limits) {
  EXPECT_EQ(WordsOf(AbsTime::min), (Words{0x80000000, 0, 0, 0}));
  EXPECT_EQ(WordsOf(AbsTime::max), (Words{0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
  EXPECT_TRUE(AbsTime::min < AbsTime(0));
  EXPECT_TRUE(AbsTime::max > AbsTime(0));
}

TEST(AbsTime, FractionOfTheSecond) {
  // The fraction counts upwards from the whole second below, so -0.25 s is stored as -1 plus 0.75.
  // The last fraction words 0xFFFFF000 lie 2^12 units of 2^-64 short of a second, which is 2^-52;
  // fractionOfSecond turns that into 0, while twice the distance is kept.
  struct Case {
    Words time;
    double asDouble;
    double ofSecond;
  } cases[] = {
      {{0, 12, 0x40000000, 0}, 0.25, 0.25},
      {{0xFFFFFFFF, 0xFFFFFFFF, 0xC0000000, 0}, 0.75, 0.75},  // -0.25 s
      {{0, 7, 0, 0}, 0.0, 0.0},
      {{0x80000000, 0, 0, 0}, 0.0, 0.0},
      {{0, 5, 0xFFFFFFFF, 0xFFFFFFFF}, 1.0, 0.0},             // rounds to 1.0
      {{0, 5, 0xFFFFFFFF, 0xFFFFF000}, 1.0 - 0x1p-52, 0.0},   // one epsilon below 1.0
      {{0, 5, 0xFFFFFFFF, 0xFFFFE000}, 1.0 - 0x1p-51, 1.0 - 0x1p-51},
      {{0, 0, 0, 1}, 0x1p-64, 0x1p-64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.time);
    const AbsTime t(c.time.fixed());
    EXPECT_EQ(t.fractionAsDouble(), c.asDouble);
    EXPECT_EQ(t.fractionOfSecond(), c.ofSecond);
  }
}

TEST(AbsTime, MixesWithRelTime) {
  const RelTime timeout(30);
  EXPECT_EQ(WordsOf(timeout), (Words{0, 30, 0, 0}));
  // 0.01 has no exact binary form; the closing 0x60 comes from rounding to a double before the
  // conversion.
  EXPECT_EQ(WordsOf(RelTime(10 / 1000.0)), (Words{0, 0, 0x028F5C28, 0xF5C28F60}));

  const AbsTime earlier(int64_t(3786912000ll));
  AbsTime later(earlier);
  later += RelTime(12.5);
  RelTime elapsed = later - earlier;
  EXPECT_EQ(WordsOf(elapsed), (Words{0, 12, 0x80000000, 0}));
  EXPECT_TRUE(elapsed <= RelTime(13));
  EXPECT_FALSE(elapsed <= RelTime(12));
  // The difference is -12.5 s, stored as -13 plus a half, so negate has to carry across the words
  // to give 12.5 back.
  elapsed = earlier - later;
  ASSERT_TRUE(elapsed.isNegative());
  elapsed.negate();
  EXPECT_EQ(WordsOf(elapsed), (Words{0, 12, 0x80000000, 0}));

  // Integer-valued products and quotients stay exact.
  AbsTime scaled(later);
  // 3786912012.5 * 2 = 7573824025, which needs more than 32 bits of seconds; dividing by 4 gives
  // 1893456006.25, hence the 0x40000000.
  scaled *= AbsTime(2);
  scaled /= AbsTime(4);
  EXPECT_EQ(WordsOf(scaled), (Words{0, 1893456006, 0x40000000, 0}));
}

}  // namespace
}  // namespace testing
}  // namespace vok
}  // namespace qo

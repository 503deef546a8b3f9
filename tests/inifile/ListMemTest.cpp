/*
 * Checks a list that copies fixed-size elements into one growing block behind a header. Positions
 * count from 1; for get and remove, -1 means the first element and 0 the last. Those two return 1
 * on success and 0 when there is no such element, find returns a position or 0, and init and
 * append return 0 on success. The fixture sets up an empty list of uint32_t before each test and
 * frees it afterwards.
 */
#include "inifile/ListMem.h"

#include <gtest/gtest.h>

namespace {

class ListMemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ListMemInit(&list_, sizeof(uint32_t)), 0); }
  void TearDown() override { ListMemFree(&list_); }
  void fill(uint32_t n) {
    for (uint32_t i = 1; i <= n; ++i) ASSERT_EQ(ListMemAppend(&list_, &i), 0);
  }
  // 0xDEAD stands for a miss; fill stores only small numbers, so it cannot be mistaken for an
  // element.
  uint32_t at(int32_t position) {
    uint32_t value = 0xDEAD;
    return ListMemGet(&list_, position, &value) == 1 ? value : 0xDEAD;
  }
  ListMem list_ = {nullptr, 0};
};

TEST_F(ListMemTest, HeaderAndExactGrowth) {
  EXPECT_EQ(list_.block->magic, 0x4C495354u);
  EXPECT_EQ(list_.block->growthStep, 10u);
  EXPECT_EQ(list_.block->reserved, 4u);
  EXPECT_EQ(list_.block->elementSize, sizeof(uint32_t));
  fill(3);
  // Each append past the capacity makes room for exactly one more element.
  EXPECT_EQ(list_.block->capacity, 3u);
  EXPECT_EQ(list_.block->count, 3u);
  // The block has no slack: three elements take the header plus 3 * 4 = 12 bytes.
  EXPECT_EQ(list_.blockSize, sizeof(ListMemHeader) + 3 * sizeof(uint32_t));
  EXPECT_EQ(ListMemCount(&list_), 3u);
}

TEST_F(ListMemTest, PositionsOfGet) {
  // Even the first and last shortcuts miss while the list is empty.
  EXPECT_EQ(at(-1), 0xDEADu);  // empty list
  EXPECT_EQ(at(0), 0xDEADu);
  fill(4);
  struct {
    int32_t position;
    uint32_t want;
  } cases[] = {{-1, 1}, {0, 4}, {1, 1}, {2, 2}, {4, 4}, {5, 0xDEAD}, {-2, 0xDEAD}};
  for (const auto& c : cases) EXPECT_EQ(at(c.position), c.want) << c.position;
}

TEST_F(ListMemTest, RemoveMovesLaterElementsDown) {
  fill(5);
  uint32_t removed = 0;
  // From 1 2 3 4 5, removing position 2 leaves 1 3 4 5, removing the last leaves 1 3 4, and
  // removing the first leaves 3 4. The output pointer may be null when the value is not wanted.
  ASSERT_EQ(ListMemRemove(&list_, 2, &removed), 1);
  EXPECT_EQ(removed, 2u);
  ASSERT_EQ(ListMemRemove(&list_, 0, &removed), 1);
  EXPECT_EQ(removed, 5u);
  ASSERT_EQ(ListMemRemove(&list_, -1, nullptr), 1);
  EXPECT_EQ(ListMemCount(&list_), 2u);
  EXPECT_EQ(at(1), 3u);
  EXPECT_EQ(at(2), 4u);
  EXPECT_EQ(ListMemRemove(&list_, 3, &removed), 0);
  // The room stays; appending again needs no new block.
  const uint32_t capacity = list_.block->capacity;
  fill(1);
  EXPECT_EQ(list_.block->capacity, capacity);
}

// Treats numbers of equal parity as a match by returning 0; the key comes first and the list
// element second.
int compareParity(const void* key, const void* element) {
  return (*static_cast<const uint32_t*>(key) % 2) == (*static_cast<const uint32_t*>(element) % 2)
             ? 0
             : 1;
}

TEST_F(ListMemTest, FindFromAStartPosition) {
  fill(6);
  const uint32_t four = 4, nine = 9, even = 2;
  // With no callback the elements are compared as raw bytes, and the global checked next then
  // holds the element size.
  EXPECT_EQ(ListMemFind(&list_, -1, &four, nullptr), 4);
  EXPECT_EQ(gListMemBlockCompareSize, sizeof(uint32_t));
  EXPECT_EQ(ListMemFind(&list_, 1, &nine, nullptr), 0);
  // The search starts at position 5 and does not wrap round to the match at 4.
  EXPECT_EQ(ListMemFind(&list_, 5, &four, nullptr), 0);
  // The start position is included: from the front the first even element is at 2, from 3 it is at
  // 4, and a start past the end finds nothing.
  EXPECT_EQ(ListMemFind(&list_, -1, &even, compareParity), 2);
  EXPECT_EQ(ListMemFind(&list_, 3, &even, compareParity), 4);
  EXPECT_EQ(ListMemFind(&list_, 7, &even, compareParity), 0);
}

// A list without a block behaves as empty, and append returns -12 because there is no header that
// gives the element size.
TEST(ListMem, ZeroedOrFreedListIsHarmless) {
  ListMem list = {nullptr, 0};
  uint32_t value = 1;
  EXPECT_EQ(ListMemCount(&list), 0u);
  EXPECT_EQ(ListMemAppend(&list, &value), -12);
  EXPECT_EQ(ListMemGet(&list, 1, &value), 0);
  EXPECT_EQ(ListMemFind(&list, -1, &value, nullptr), 0);
  ListMemFree(&list);
  ListMemFree(nullptr);
}

}  // namespace

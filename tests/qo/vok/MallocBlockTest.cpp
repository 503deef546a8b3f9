#include "qo/vok/MallocBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "qo/vok/osdep/Allocation.h"

namespace qo {
namespace vok {
namespace {

// A getter as the packages have: a block from malloc, and its length.
void HandOut(const char* text, uint8_t** data, uint32_t* size) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(text));
  *data = static_cast<uint8_t*>(osdep::Malloc(n));
  std::memcpy(*data, text, n);
  *size = n;
}

// The sanitizer build finds a block freed twice or never.
TEST(MallocBlock, OwnsWhatAGetterHandsOutAndMovesIt) {
  MallocBlock block;
  HandOut("first", block.dataOut(), block.sizeOut());
  EXPECT_EQ(block.size(), 5u);
  HandOut("second", block.dataOut(), block.sizeOut());  // the first goes
  ASSERT_EQ(block.size(), 6u);
  EXPECT_EQ(std::memcmp(block.data(), "second", 6), 0);

  MallocBlock moved(std::move(block));
  EXPECT_EQ(block.data(), nullptr);
  EXPECT_EQ(moved.size(), 6u);
  block = std::move(moved);
  EXPECT_EQ(block.size(), 6u);

  uint8_t* mine = block.release();
  EXPECT_EQ(block.data(), nullptr);
  osdep::Free(mine);
}

TEST(MallocBlock, NoBlockHasNoLengthWhateverTheGetterWrote) {
  MallocBlock block;
  *block.dataOut() = nullptr;
  *block.sizeOut() = 40;
  EXPECT_EQ(block.size(), 0u);
}

}  // namespace
}  // namespace vok
}  // namespace qo

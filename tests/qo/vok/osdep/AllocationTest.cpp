#include "qo/vok/osdep/Allocation.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qo {
namespace vok {
namespace osdep {
namespace {

TEST(Allocation, BlocksKeepTheirContentsAcrossRealloc) {
  char* p = static_cast<char*>(MallocOrThrow(4));
  std::memcpy(p, "abc", 4);
  p = static_cast<char*>(ReallocOrThrow(p, 4096));
  EXPECT_STREQ(p, "abc");
  char* q = static_cast<char*>(Realloc(p, 8192));
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q, "abc");
  Free(q);
  void* m = Malloc(16);
  EXPECT_NE(m, nullptr);
  Free(m);
}

// Under LeakSanitizer a block that a 0-byte resize failed to free shows up.
TEST(Allocation, ResizeToZeroFreesAndGivesNull) {
  EXPECT_EQ(ReallocOrThrow(MallocOrThrow(32), 0), nullptr);
  EXPECT_EQ(Realloc(MallocOrThrow(32), 0), nullptr);
  EXPECT_EQ(ReallocOrThrow(nullptr, 0), nullptr);
}

TEST(Allocation, NullIsIgnoredAndExhaustionThrows) {
  Free(nullptr);
  EXPECT_EQ(Realloc(nullptr, 0), nullptr);
  // More than any heap gives: Realloc fails and leaves the block alive.
  const std::size_t kHuge = static_cast<std::size_t>(-1) - 4096;
  void* p = MallocOrThrow(8);
  EXPECT_EQ(Realloc(p, kHuge), nullptr);
  EXPECT_THROW(ReallocOrThrow(p, kHuge), std::bad_alloc);
  EXPECT_THROW(MallocOrThrow(kHuge), std::bad_alloc);
  Free(p);
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

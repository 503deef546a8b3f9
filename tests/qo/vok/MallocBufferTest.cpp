/*
 * Checks that a MallocBuffer owns a separate copy of its bytes, however it was filled. Copies and
 * assignments must end up at a different address with equal contents, a source range inside the
 * buffer itself must survive assign, and a zero length must leave a null pointer. Contents are
 * compared through the Bytes helper, so the length is checked along with the bytes.
 */
#include "qo/vok/MallocBuffer.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "qo/vok/osdep/Allocation.h"

namespace qo {
namespace vok {
namespace {

std::string Bytes(const MallocBuffer& b) {
  return b.size() == 0 ? std::string() : std::string(static_cast<const char*>(b.data()), b.size());
}

TEST(MallocBuffer, CopiesOwnTheirBytes) {
  MallocBuffer a("resource", 8);
  {
    MallocBuffer b(a);
    EXPECT_NE(b.data(), a.data());
    EXPECT_EQ(Bytes(b), "resource");
    MallocBuffer c("x", 1);
    c = a;
    EXPECT_NE(c.data(), a.data());
    EXPECT_EQ(Bytes(c), "resource");
  }  // b and c free only their own bytes
  EXPECT_EQ(Bytes(a), "resource");
  const void* before = a.data();
  a = a;
  EXPECT_EQ(a.data(), before);
  EXPECT_EQ(Bytes(a), "resource");
}

TEST(MallocBuffer, AssignFromItsOwnBytes) {
  MallocBuffer a("0123456789", 10);
  a.assign(static_cast<const char*>(a.data()) + 4, 3);
  EXPECT_EQ(Bytes(a), "456");
  a.assign(a.data(), a.size());
  EXPECT_EQ(Bytes(a), "456");

  MallocBuffer b("0123456789", 10);
  // Lets no allocation through and fails the next one. The old bytes can survive the throw only if
  // assign gets its new block before it touches the old one.
  osdep::SetAllocationFailures(0, 1);
  EXPECT_THROW(b.assign(static_cast<const char*>(b.data()) + 4, 3), std::bad_alloc);
  osdep::SetAllocationFailures(0, 0);
  EXPECT_EQ(Bytes(b), "0123456789");
}

TEST(MallocBuffer, EmptyHoldsNoAllocation) {
  MallocBuffer a("abc", 3);
  a.assign("ignored", 0);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.size(), 0u);
  MallocBuffer empty;
  MallocBuffer copy(empty);
  EXPECT_EQ(copy.data(), nullptr);
  MallocBuffer zero(nullptr, 0);
  EXPECT_EQ(zero.data(), nullptr);
  a.assign("again", 5);
  EXPECT_EQ(Bytes(a), "again");
}

}  // namespace
}  // namespace vok
}  // namespace qo

#include "qo/vok/SmartPtr.h"

#include <gtest/gtest.h>

#include <utility>

namespace qo {
namespace vok {
namespace {

struct ComLike {
  int refs = 0;
  void AddRef() { ++refs; }
  void Release() { --refs; }
};

TEST(SmartPtr, ComLikePoliciesAndMoves) {
  ComLike obj;
  typedef SmartPtr<ComLike, COMLikeSPCopyPolicy, COMLikeSPReleasePolicy> Ptr;
  {
    Ptr a(&obj);
    EXPECT_EQ(obj.refs, 1);
    Ptr b(a);
    EXPECT_EQ(obj.refs, 2);
    Ptr c(std::move(b));  // moves take no reference
    EXPECT_EQ(obj.refs, 2);
    EXPECT_TRUE(b == nullptr);
    EXPECT_TRUE(c == &obj);
    Ptr d;
    d = std::move(c);
    EXPECT_EQ(obj.refs, 2);
    EXPECT_FALSE(c);
    d = nullptr;
    EXPECT_EQ(obj.refs, 1);
    Ptr none(nullptr);
    EXPECT_EQ(none.get(), nullptr);
  }
  EXPECT_EQ(obj.refs, 0);
}

}  // namespace
}  // namespace vok
}  // namespace qo

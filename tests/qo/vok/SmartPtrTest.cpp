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

// A getter that hands out one reference, as COM getters do.
void HandOut(ComLike* obj, ComLike** out) {
  obj->AddRef();
  *out = obj;
}
void HandOutUntyped(ComLike* obj, void** out) {
  obj->AddRef();
  *out = obj;
}

TEST(SmartPtr, AdoptsTheReferencesItIsHandedWithoutTakingAnother) {
  ComLike first, second;
  {
    first.AddRef();  // a creator's reference
    ComPtr<ComLike> created = ComPtr<ComLike>::adopt(&first);
    EXPECT_EQ(first.refs, 1);

    // A getter's slot drops what the handle held before it is filled.
    HandOut(&second, created.out());
    EXPECT_EQ(first.refs, 0);
    EXPECT_EQ(second.refs, 1);
    HandOutUntyped(&second, created.out());
    EXPECT_EQ(second.refs, 1);

    // Handed on, the reference is the caller's and the handle empty.
    ComLike* out = created.detach();
    EXPECT_EQ(out, &second);
    EXPECT_FALSE(created);
  }
  EXPECT_EQ(second.refs, 1);
}

}  // namespace
}  // namespace vok
}  // namespace qo

// Reference counts of COM-style objects as tests see them: the count read
// back, and the references a test holds, given back at its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testing_support {

template <class I>
uint32_t RefCount(I* p) {
  p->AddRef();
  return p->Release();
}

// What HeldReferences expects of its releases: nothing, or that each one is
// the object's last (else the test fails).
enum class AtEnd { kRelease, kExpectLast };

// References taken over by hold(); each is released at the end.
template <class I>
class HeldReferences {
 public:
  explicit HeldReferences(AtEnd atEnd = AtEnd::kRelease) : atEnd_(atEnd) {}
  HeldReferences(const HeldReferences&) = delete;
  HeldReferences& operator=(const HeldReferences&) = delete;
  ~HeldReferences() {
    for (I* p : held_) {
      const uint32_t left = p->Release();
      if (atEnd_ == AtEnd::kExpectLast) {
        EXPECT_EQ(left, 0u) << "still held";
      }
    }
  }

  // p, now held here; null is passed through.
  I* hold(I* p) {
    if (p != nullptr) held_.push_back(p);
    return p;
  }

 private:
  AtEnd atEnd_;
  std::vector<I*> held_;
};

}  // namespace testing_support

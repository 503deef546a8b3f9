// 32-bit size arithmetic that throws OutOfRange instead of wrapping. Sizes
// stay 32-bit on every host, so a 64-bit build fails where the controller does.
#pragma once

#include "qo/vok/Throw.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {

class SafeInteger {
 public:
  static constexpr const char* kFile = "qo/vok/SafeInteger";
  static constexpr u32 kLineSum = 125;
  static constexpr u32 kLineProduct = 163;
  static constexpr u32 kLineDouble = 194;

  SafeInteger(u32 value = 0) : value_(value) {}  // NOLINT: implicit on purpose

  u32 value() const { return value_; }

  SafeInteger& operator+=(SafeInteger b) {
    if (b.value_ > 0xFFFFFFFFu - value_) exception::Throw<exception::OutOfRange>(kFile, kLineSum);
    value_ += b.value_;
    return *this;
  }
  friend SafeInteger operator+(SafeInteger a, SafeInteger b) { return a += b; }

  // Element counts times element sizes.
  friend SafeInteger operator*(SafeInteger a, SafeInteger b) {
    const u64 product = static_cast<u64>(a.value_) * b.value_;
    if (product > 0xFFFFFFFFu) exception::Throw<exception::OutOfRange>(kFile, kLineProduct);
    return SafeInteger(static_cast<u32>(product));
  }

  // Wide-character byte sizes and the doubling of a growing string.
  SafeInteger doubled() const {
    if (value_ >= 0x80000000u) exception::Throw<exception::OutOfRange>(kFile, kLineDouble);
    return SafeInteger(value_ * 2);
  }

 private:
  u32 value_;
};

}  // namespace vok
}  // namespace qo

// 128-bit fixed-point number: four 32-bit words, most significant first,
// forming one two's-complement integer in units of 2^-FractionBits. All of
// the system's time values are this type with 64 fraction bits (seconds).
// The arithmetic is plain word arithmetic, so every host computes the same
// bits; nothing allocates and nothing takes a lock.
#pragma once

#include <cstdint>

namespace nQOZK100 {

// Statuses of the conversions to an integer. A status word keeps the first
// failure: a value that is already negative is never overwritten.
const int32_t kTimeStatusInvalid = -50003;   // epoch, unit or rounding mode unknown
const int32_t kTimeStatusOverflow = -50175;

inline void NoteTimeStatus(int32_t& status, int32_t code) {
  if (status >= 0) status = code;
}

// Rounding modes of RoundToInteger and the unit counts.
const int32_t kRoundToNearestEven = 1;
const int32_t kRoundTowardZero = 2;
const int32_t kRoundTowardPlusInfinity = 3;
const int32_t kRoundTowardMinusInfinity = 4;

template <unsigned FractionBits, bool Signed>
class tFixedPoint128 {
  static_assert(FractionBits == 64u, "only the 64.64 layout is used");

 public:
  // Leaves the words unset, like a built-in number.
  tFixedPoint128() = default;
  constexpr tFixedPoint128(uint32_t integerHigh, uint32_t integerLow, uint32_t fractionHigh,
                           uint32_t fractionLow)
      : w_{integerHigh, integerLow, fractionHigh, fractionLow} {}
  // Whole seconds.
  constexpr tFixedPoint128(int32_t seconds)
      : w_{seconds < 0 ? 0xFFFFFFFFu : 0u, static_cast<uint32_t>(seconds), 0u, 0u} {}
  constexpr tFixedPoint128(uint32_t seconds) : w_{0u, seconds, 0u, 0u} {}
  constexpr tFixedPoint128(int64_t seconds)
      : w_{static_cast<uint32_t>(static_cast<uint64_t>(seconds) >> 32),
           static_cast<uint32_t>(static_cast<uint64_t>(seconds)), 0u, 0u} {}
  // Infinity and not-a-number give the extreme value of their sign, and so
  // does any magnitude of 2^63 or more; bits below the last unit are dropped.
  tFixedPoint128(double seconds);

  void clear() { w_[0] = w_[1] = w_[2] = w_[3] = 0; }

  tFixedPoint128& operator+=(const tFixedPoint128& other);
  tFixedPoint128& operator-=(const tFixedPoint128& other);
  tFixedPoint128 operator-(const tFixedPoint128& other) const {
    tFixedPoint128 r(*this);
    r -= other;
    return r;
  }
  tFixedPoint128& operator&=(const tFixedPoint128& other) {
    for (int i = 0; i < 4; ++i) w_[i] &= other.w_[i];
    return *this;
  }
  tFixedPoint128 operator&(const tFixedPoint128& other) const {
    tFixedPoint128 r(*this);
    r &= other;
    return r;
  }

  void negate() {
    complement();
    increment();
  }
  void complement() {
    for (int i = 0; i < 4; ++i) w_[i] = ~w_[i];
  }
  // One unit more, the carry running through all words.
  void increment();

  // n > 0 shifts right (arithmetic: the top bit fills), n < 0 shifts left.
  void shift(int32_t n, bool arithmetic);
  void shiftLeft(int32_t n, bool arithmetic) {
    shift(n == INT32_MIN ? INT32_MAX : -n, arithmetic);
  }

  // Fixed-point product; a dropped half of the last unit rounds up in
  // magnitude, bits above the range are lost.
  tFixedPoint128& operator*=(const tFixedPoint128& other);
  tFixedPoint128 operator*(const tFixedPoint128& other) const {
    tFixedPoint128 r(*this);
    r *= other;
    return r;
  }
  // The same product; true when the exact product lies outside the range.
  bool multiplyChecked(const tFixedPoint128& other);

  // Quotient truncated toward zero; the remainder (optional) is the dividend
  // minus the product of quotient and divisor and keeps the dividend's sign.
  // A zero divisor gives the extreme value of the dividend's sign and a zero
  // remainder.
  static void Divide(tFixedPoint128& result, const tFixedPoint128& dividend,
                     const tFixedPoint128& divisor, tFixedPoint128* remainder);
  tFixedPoint128& operator/=(const tFixedPoint128& divisor) {
    Divide(*this, *this, divisor, nullptr);
    return *this;
  }

  bool operator<(const tFixedPoint128& o) const { return compare(o) < 0; }
  bool operator>(const tFixedPoint128& o) const { return compare(o) > 0; }
  bool operator<=(const tFixedPoint128& o) const { return compare(o) <= 0; }
  bool operator>=(const tFixedPoint128& o) const { return compare(o) >= 0; }
  bool operator==(const tFixedPoint128& o) const {
    return w_[0] == o.w_[0] && w_[1] == o.w_[1] && w_[2] == o.w_[2] && w_[3] == o.w_[3];
  }
  bool operator!=(const tFixedPoint128& o) const { return !(*this == o); }
  bool operator!=(int32_t seconds) const { return *this != tFixedPoint128(seconds); }
  bool operator!=(uint32_t seconds) const { return *this != tFixedPoint128(seconds); }

  bool isNegative() const { return Signed && (w_[0] & 0x80000000u) != 0; }
  bool isZero() const { return (w_[0] | w_[1] | w_[2] | w_[3]) == 0; }
  bool isOdd() const { return (w_[1] & 1u) != 0; }
  // Any pointer may be null.
  void getWords(uint32_t* integerHigh, uint32_t* integerLow, uint32_t* fractionHigh,
                uint32_t* fractionLow) const {
    if (integerHigh) *integerHigh = w_[0];
    if (integerLow) *integerLow = w_[1];
    if (fractionHigh) *fractionHigh = w_[2];
    if (fractionLow) *fractionLow = w_[3];
  }
  // Whole seconds modulo 2^32.
  uint32_t toU32() const { return w_[1]; }

  // Seconds as a double, summed from the lowest word up.
  explicit operator double() const;

 private:
  int compare(const tFixedPoint128& o) const;

  uint32_t w_[4];  // integer high, integer low, fraction high, fraction low
};

// The integer as whole seconds minus the value.
template <unsigned FractionBits, bool Signed>
tFixedPoint128<FractionBits, Signed> operator-(int32_t seconds,
                                               const tFixedPoint128<FractionBits, Signed>& v) {
  tFixedPoint128<FractionBits, Signed> r(seconds);
  r -= v;
  return r;
}

extern template class tFixedPoint128<64u, true>;
extern template class tFixedPoint128<64u, false>;

// Rounds value in place to whole seconds by mode (kRoundToNearestEven ...)
// and checks it against [min, max]; an unknown mode leaves the value
// truncated toward zero and notes kTimeStatusInvalid, a result that wrapped
// or lies outside the bounds notes kTimeStatusOverflow (the value is not
// clamped).
void RoundToInteger(int32_t mode, const tFixedPoint128<64u, true>& max,
                    const tFixedPoint128<64u, true>& min, tFixedPoint128<64u, true>& value,
                    int32_t& status);

}  // namespace nQOZK100

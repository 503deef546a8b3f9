/*
 * Implements 64.64 fixed-point arithmetic on four 32-bit words, with 64-bit intermediates carrying
 * between words. Addition and subtraction work directly on the two's-complement words, while
 * multiplication, division and conversion to double take magnitudes first and put the sign back at
 * the end. The unsigned helpers therefore know nothing of signs, and their callers must negate
 * negative operands beforehand. RoundToInteger builds on the class: it truncates toward zero,
 * steps one unit away from zero where the mode asks for it, then checks for wrapping and bounds.
 */
#include "qo/vok/FixedPoint128.h"

#include <cmath>
#include <cstring>

namespace nQOZK100 {

namespace {

// Words are most significant first throughout: index 0 is the integer high
// word, index 3 the fraction low word.

bool TopBitSet(const uint32_t w[4]) { return (w[0] & 0x80000000u) != 0; }

// Inverts and adds one, the carry running up from the low word. The most negative value maps to
// itself, which read as unsigned is its correct magnitude, 2^127.
void Negate(uint32_t w[4]) {
  uint64_t carry = 1;
  for (int i = 3; i >= 0; --i) {
    uint64_t s = static_cast<uint64_t>(~w[i]) + carry;
    w[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
}

// Returns true when the product of the magnitudes does not fit 128 bits
// (bits 192..255 of the 256-bit product, after rounding, are not all zero).
bool MultiplyUnsigned(const uint32_t a[4], const uint32_t b[4], uint32_t out[4]) {
  // acc[0] is the least significant 32 bits of the 256-bit product.
  uint32_t acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // Schoolbook multiplication: the product of words i and j starts at accumulator word i + j, and
  // its high half joins the carry into the next word.
  for (int i = 0; i < 4; ++i) {
    const uint64_t ai = a[3 - i];
    for (int j = 0; j < 4; ++j) {
      const uint64_t p = ai * b[3 - j];
      int k = i + j;
      uint64_t s = static_cast<uint64_t>(acc[k]) + static_cast<uint32_t>(p);
      acc[k] = static_cast<uint32_t>(s);
      uint64_t carry = (s >> 32) + (p >> 32);
      for (++k; carry != 0 && k < 8; ++k) {
        s = static_cast<uint64_t>(acc[k]) + carry;
        acc[k] = static_cast<uint32_t>(s);
        carry = s >> 32;
      }
    }
  }
  // Bits 64..191; a set bit 63 rounds the last unit up.
  uint64_t carry = (acc[1] & 0x80000000u) ? 1 : 0;
  // The carry runs through the top words too, so that a round-up past bit 191 is seen by the
  // overflow test.
  for (int k = 2; k < 8; ++k) {
    uint64_t s = static_cast<uint64_t>(acc[k]) + carry;
    acc[k] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  // Two factors scaled by 2^64 give a product scaled by 2^128; leaving out the low two words
  // restores the scale. For 1.5 * 1.5, acc[4] is 2 and acc[3] is 0x40000000, which reads as 2.25.
  for (int i = 0; i < 4; ++i) out[i] = acc[5 - i];
  return (acc[6] | acc[7]) != 0 || carry != 0;
}

bool GreaterOrEqualUnsigned(const uint32_t a[4], const uint32_t b[4]) {
  for (int i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return true;
}

void SubtractUnsigned(uint32_t a[4], const uint32_t b[4]) {
  uint64_t borrow = 0;
  for (int i = 3; i >= 0; --i) {
    // A negative difference wraps in 64 bits and sets bit 32, which is the borrow: 0 - 1 leaves
    // 0xFFFFFFFF in the word and borrows 1.
    uint64_t d = static_cast<uint64_t>(a[i]) - b[i] - borrow;
    a[i] = static_cast<uint32_t>(d);
    borrow = (d >> 32) & 1u;
  }
}

// Left shifts by whole words, or by 1 to 31 bits.
void ShiftLeftWords(uint32_t w[4], int words) {
  for (int i = 0; i < 4; ++i) w[i] = (i + words < 4) ? w[i + words] : 0u;
}

// A count of 0 would shift the neighbouring word by 32, which is undefined; hence the range of 1
// to 31.
void ShiftLeftBits(uint32_t w[4], int bits) {
  for (int i = 0; i < 3; ++i) w[i] = (w[i] << bits) | (w[i + 1] >> (32 - bits));
  w[3] <<= bits;
}

// q = floor(a * 2^64 / d), r (optional) = a - q * d as a fixed-point
// product. a and d are non-zero magnitudes.
void DivideUnsigned(const uint32_t a[4], const uint32_t d[4], uint32_t q[4], uint32_t r[4]) {
  // Aligns the divisor's top set bit with bit 127 and counts the shift in s. A zero divisor would
  // never leave the loop below, so the caller must rule it out.
  uint32_t dn[4] = {d[0], d[1], d[2], d[3]};
  int s = 0;
  if ((dn[0] | dn[1]) == 0) {
    ShiftLeftWords(dn, 2);
    s += 64;
  }
  if (dn[0] == 0) {
    ShiftLeftWords(dn, 1);
    s += 32;
  }
  if ((dn[0] & 0xFFFF0000u) == 0) {
    ShiftLeftBits(dn, 16);
    s += 16;
  }
  while (!TopBitSet(dn)) {
    ShiftLeftBits(dn, 1);
    ++s;
  }

  uint32_t rem[4] = {a[0], a[1], a[2], a[3]};
  uint32_t quo[4] = {0, 0, 0, 0};
  bool shiftedOut = false;
  // The first step decides the quotient bit of weight 2^(s + 64), the last that of weight 1. For a
  // divisor of 1.0, s is 63 and 128 steps run. Quotient bits above 128 are shifted out and lost.
  const int steps = s + 65;
  for (int step = 0; step < steps; ++step) {
    // A bit shifted out means the true remainder has 129 bits and exceeds the divisor, whatever
    // the comparison says; the wrapped subtraction still gives the right 128 bits.
    if (shiftedOut || GreaterOrEqualUnsigned(rem, dn)) {
      SubtractUnsigned(rem, dn);
      quo[3] |= 1u;
    }
    if (step + 1 < steps) {
      ShiftLeftBits(quo, 1);
      shiftedOut = TopBitSet(rem);
      ShiftLeftBits(rem, 1);
    }
  }
  for (int i = 0; i < 4; ++i) q[i] = quo[i];
  if (r) {
    uint32_t product[4];
    // Uses the divisor as passed in, not the aligned copy. When the quotient fits, the product is
    // at most a even after rounding, so the subtraction cannot go below zero.
    MultiplyUnsigned(quo, d, product);
    for (int i = 0; i < 4; ++i) r[i] = a[i];
    SubtractUnsigned(r, product);
  }
}

}  // namespace

template <unsigned FractionBits, bool Signed>
tFixedPoint128<FractionBits, Signed>::tFixedPoint128(double seconds) {
  uint64_t bits;
  std::memcpy(&bits, &seconds, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int32_t e = static_cast<int32_t>((bits >> 52) & 0x7FFu);
  // 2047 is infinity or not a number; from 1086 on the magnitude is 2^63 or
  // more, which does not fit either.
  if (e >= 1086) {
    if (negative) {
      *this = tFixedPoint128(0x80000000u, 0u, 0u, 0u);
    } else {
      *this = tFixedPoint128(0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    }
    return;
  }
  // Restores the implicit leading one of the mantissa. Zero and subnormals get it too, but their
  // exponent field of 0 leads to a right shift by 1011, which clears the words.
  const uint64_t m = (bits & 0x000FFFFFFFFFFFFFull) | 0x0010000000000000ull;
  *this = tFixedPoint128(0u, 0u, static_cast<uint32_t>(m >> 32), static_cast<uint32_t>(m));
  // The value is m * 2^(e - 1075), or m * 2^(e - 1011) in units of 2^-64. For 1.0, e is 1023 and m
  // is 2^52, so a left shift by 12 gives 2^64 units. Negating afterwards makes dropped bits
  // truncate toward zero.
  shift(1011 - e, false);
  if (negative) negate();
}

template <unsigned FractionBits, bool Signed>
tFixedPoint128<FractionBits, Signed>& tFixedPoint128<FractionBits, Signed>::operator+=(
    const tFixedPoint128& other) {
  uint64_t carry = 0;
  for (int i = 3; i >= 0; --i) {
    uint64_t s = static_cast<uint64_t>(w_[i]) + other.w_[i] + carry;
    w_[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  // The carry out of the top word is dropped: sums wrap modulo 2^128, signed or not.
  return *this;
}

template <unsigned FractionBits, bool Signed>
tFixedPoint128<FractionBits, Signed>& tFixedPoint128<FractionBits, Signed>::operator-=(
    const tFixedPoint128& other) {
  SubtractUnsigned(w_, other.w_);
  return *this;
}

template <unsigned FractionBits, bool Signed>
void tFixedPoint128<FractionBits, Signed>::increment() {
  for (int i = 3; i >= 0; --i) {
    if (++w_[i] != 0) break;
  }
}

template <unsigned FractionBits, bool Signed>
void tFixedPoint128<FractionBits, Signed>::shift(int32_t n, bool arithmetic) {
  if (n == 0) return;
  uint32_t src[4] = {w_[0], w_[1], w_[2], w_[3]};
  if (n > 0) {
    const uint32_t fill = (arithmetic && TopBitSet(src)) ? 0xFFFFFFFFu : 0u;
    if (n > 127) {
      w_[0] = w_[1] = w_[2] = w_[3] = fill;
      return;
    }
    // For n = 40, words is 1 and bits is 8, so w_[2] becomes src[1] >> 8 joined with the low byte
    // of src[0]. Whole-word shifts are handled apart because a shift by 32 is undefined.
    const int words = n / 32;
    const int bits = n % 32;
    for (int i = 0; i < 4; ++i) {
      const int j = i - words;
      const uint32_t hi = (j - 1 >= 0) ? src[j - 1] : fill;
      const uint32_t lo = (j >= 0) ? src[j] : fill;
      w_[i] = bits == 0 ? lo : ((lo >> bits) | (hi << (32 - bits)));
    }
  } else {
    // Tested before n is negated, so INT32_MIN never reaches -n, which would overflow.
    if (n < -127) {
      clear();
      return;
    }
    const int words = (-n) / 32;
    const int bits = (-n) % 32;
    for (int i = 0; i < 4; ++i) {
      const int j = i + words;
      const uint32_t hi = (j < 4) ? src[j] : 0u;
      const uint32_t lo = (j + 1 < 4) ? src[j + 1] : 0u;
      w_[i] = bits == 0 ? hi : ((hi << bits) | (lo >> (32 - bits)));
    }
  }
}

template <unsigned FractionBits, bool Signed>
bool tFixedPoint128<FractionBits, Signed>::multiplyChecked(const tFixedPoint128& other) {
  // Working copies: w_ receives the product, and other may be this same object.
  uint32_t a[4] = {w_[0], w_[1], w_[2], w_[3]};
  uint32_t b[4] = {other.w_[0], other.w_[1], other.w_[2], other.w_[3]};
  const bool negA = isNegative();
  const bool negB = other.isNegative();
  if (negA) Negate(a);
  if (negB) Negate(b);
  bool overflow = MultiplyUnsigned(a, b, w_);
  if (Signed) {
    // The magnitude must stay below 2^127 units, or be exactly 2^127 for a
    // negative result.
    const bool negResult = negA != negB;
    if (TopBitSet(w_)) {
      const bool exactlyMin = w_[0] == 0x80000000u && (w_[1] | w_[2] | w_[3]) == 0;
      if (!(negResult && exactlyMin)) overflow = true;
    }
    if (negResult) Negate(w_);
  }
  return overflow;
}

template <unsigned FractionBits, bool Signed>
tFixedPoint128<FractionBits, Signed>& tFixedPoint128<FractionBits, Signed>::operator*=(
    const tFixedPoint128& other) {
  multiplyChecked(other);
  return *this;
}

template <unsigned FractionBits, bool Signed>
void tFixedPoint128<FractionBits, Signed>::Divide(tFixedPoint128& result,
                                                  const tFixedPoint128& dividend,
                                                  const tFixedPoint128& divisor,
                                                  tFixedPoint128* remainder) {
  // Operands and signs are read before result is written, because operator/= passes the same
  // object as result and dividend.
  uint32_t a[4] = {dividend.w_[0], dividend.w_[1], dividend.w_[2], dividend.w_[3]};
  uint32_t d[4] = {divisor.w_[0], divisor.w_[1], divisor.w_[2], divisor.w_[3]};
  const bool negA = dividend.isNegative();
  const bool negD = divisor.isNegative();
  // Tested before the zero divisor, so zero divided by zero gives zero.
  if (dividend.isZero()) {
    result.clear();
    if (remainder) remainder->clear();
    return;
  }
  if (divisor.isZero()) {
    if (negA) {
      result = tFixedPoint128(0x80000000u, 0u, 0u, 0u);
    } else if (Signed) {
      result = tFixedPoint128(0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    } else {
      result = tFixedPoint128(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    }
    if (remainder) remainder->clear();
    return;
  }
  if (negA) Negate(a);
  if (negD) Negate(d);
  uint32_t q[4];
  uint32_t r[4];
  DivideUnsigned(a, d, q, remainder ? r : nullptr);
  if (negA != negD) Negate(q);
  result = tFixedPoint128(q[0], q[1], q[2], q[3]);
  if (remainder) {
    // The quotient has 64 fraction bits, so the remainder is what lies below them: 1 / 3 leaves
    // one unit of 2^-64, and -1 / 3 leaves minus one unit.
    if (negA) Negate(r);
    *remainder = tFixedPoint128(r[0], r[1], r[2], r[3]);
  }
}

template <unsigned FractionBits, bool Signed>
int tFixedPoint128<FractionBits, Signed>::compare(const tFixedPoint128& o) const {
  if (w_[0] != o.w_[0]) {
    if (Signed) {
      // Only the top word carries the sign; in two's complement the lower words order as unsigned
      // for negative values too.
      return static_cast<int32_t>(w_[0]) < static_cast<int32_t>(o.w_[0]) ? -1 : 1;
    }
    return w_[0] < o.w_[0] ? -1 : 1;
  }
  for (int i = 1; i < 4; ++i) {
    if (w_[i] != o.w_[i]) return w_[i] < o.w_[i] ? -1 : 1;
  }
  return 0;
}

template <unsigned FractionBits, bool Signed>
tFixedPoint128<FractionBits, Signed>::operator double() const {
  static const double scale0 = std::pow(2.0, 0.0) / std::pow(2.0, 64.0);
  static const double scale32 = std::pow(2.0, 32.0) / std::pow(2.0, 64.0);
  static const double scale64 = std::pow(2.0, 64.0) / std::pow(2.0, 64.0);
  static const double scale96 = std::pow(2.0, 96.0) / std::pow(2.0, 64.0);
  uint32_t w[4] = {w_[0], w_[1], w_[2], w_[3]};
  const bool negative = isNegative();
  if (negative) Negate(w);
  double r = static_cast<double>(w[3]) * scale0;
  r += static_cast<double>(w[2]) * scale32;
  r += static_cast<double>(w[1]) * scale64;
  r += static_cast<double>(w[0]) * scale96;
  return negative ? -r : r;
}

// The header declares these two instantiations extern, and the member bodies are visible only
// here, so both must be emitted here.
template class tFixedPoint128<64u, true>;
template class tFixedPoint128<64u, false>;

void RoundToInteger(int32_t mode, const tFixedPoint128<64u, true>& max,
                    const tFixedPoint128<64u, true>& min, tFixedPoint128<64u, true>& value,
                    int32_t& status) {
  typedef tFixedPoint128<64u, true> Fixed;
  // Taken before truncation, which turns -0.25 into zero and loses the sign the modes and the wrap
  // test need.
  const bool wasNegative = value.isNegative();
  uint32_t ih, il, fh, fl;
  value.getWords(&ih, &il, &fh, &fl);
  uint64_t f = (static_cast<uint64_t>(fh) << 32) | fl;

  // Truncate toward zero; f becomes the magnitude of the part dropped.
  if (!wasNegative) {
    value = Fixed(ih, il, 0u, 0u);
  } else if (f != 0) {
    // The integer words hold the floor: -2.25 is stored as -3 plus 0.75. Negating f gives 0.25,
    // and adding that yields -2.
    f = 0 - f;
    value += Fixed(0u, 0u, static_cast<uint32_t>(f >> 32), static_cast<uint32_t>(f));
  }

  const Fixed awayFromZero = wasNegative ? Fixed(-1) : Fixed(1);
  const uint64_t half = 0x8000000000000000ull;
  switch (mode) {
    case kRoundToNearestEven:
      // The parity is that of the truncated value: 2.5 stays 2, 3.5 becomes 4 and -3.5 becomes -4.
      if (f > half || (f == half && value.isOdd())) value += awayFromZero;
      break;
    case kRoundTowardZero:
      break;
    case kRoundTowardPlusInfinity:
      // A negative value needs no step, since truncation already moved it up; the next mode
      // mirrors this.
      if (!wasNegative && f != 0) value += Fixed(1);
      break;
    case kRoundTowardMinusInfinity:
      if (wasNegative && f != 0) value += Fixed(-1);
      break;
    default:
      NoteTimeStatus(status, kTimeStatusInvalid);
      break;
  }

  // Only a step away from zero can wrap; a negative fraction that rounds to
  // zero is a legitimate result.
  const bool wrapped = wasNegative ? (!value.isNegative() && !value.isZero()) : value.isNegative();
  // An integer part of 2^63 - 1 with a fraction of one half is odd, so rounding to nearest steps
  // to 2^63, which reads as negative.
  if (wrapped) {
    NoteTimeStatus(status, kTimeStatusOverflow);
    return;
  }
  if (value > max || value < min) NoteTimeStatus(status, kTimeStatusOverflow);
}

}  // namespace nQOZK100

/*
 * Turns a fixed-point number of seconds into a whole count of a time unit. Both public functions
 * end in CountOf, which scales, rounds and returns the integer part; toEpochCount first moves the
 * time to the chosen epoch. Failures are noted in a status while the calculation carries on.
 */
#include "qo/vok/TimeUnits.h"

namespace nQOZK100 {

namespace {

typedef tFixedPoint128<64u, true> Fixed;

int64_t CountOf(Fixed value, uint32_t unitCode, int32_t roundingMode, int32_t& status) {
  int64_t multiplier = 0;
  int32_t divisor = 0;
  // At most one of multiplier and divisor is set; seconds and unknown codes leave both zero, so
  // the value stays unscaled.
  switch (unitCode) {
    case kTimeUnitSeconds: break;
    case kTimeUnitAttoseconds: multiplier = 1000000000000000000ll; break;
    case kTimeUnitFemtoseconds: multiplier = 1000000000000000ll; break;
    case kTimeUnitPicoseconds: multiplier = 1000000000000ll; break;
    case kTimeUnitNanoseconds: multiplier = 1000000000ll; break;
    case kTimeUnit100Nanoseconds: multiplier = 10000000ll; break;
    case kTimeUnitMicroseconds: multiplier = 1000000ll; break;
    case kTimeUnitMilliseconds: multiplier = 1000ll; break;
    case kTimeUnitMinutes: divisor = 60; break;
    case kTimeUnitHours: divisor = 3600; break;
    case kTimeUnitDays: divisor = 86400; break;
    default: NoteTimeStatus(status, kTimeStatusInvalid); break;
  }
  if (multiplier != 0) {
    const bool wasNegative = value.isNegative();
    // A wrapped product may keep its sign, so the exact check counts too.
    const bool overflow = value.multiplyChecked(Fixed(multiplier));
    if (overflow || value.isNegative() != wasNegative) NoteTimeStatus(status, kTimeStatusOverflow);
  } else if (divisor != 0) {
    // 5400 s in hours becomes 1.5, which the rounding mode then settles.
    value /= Fixed(divisor);
  }

  RoundToInteger(roundingMode, Fixed(INT64_MAX), Fixed(INT64_MIN), value, status);
  uint32_t ih, il;
  // The fraction words are not fetched. For -1 both integer words are 0xFFFFFFFF, which join to -1
  // again.
  value.getWords(&ih, &il, nullptr, nullptr);
  return static_cast<int64_t>((static_cast<uint64_t>(ih) << 32) | il);
}

}  // namespace

int64_t toUnitCount(const tFixedPoint128<64u, true>& seconds, uint32_t unitCode,
                    int32_t roundingMode) {
  int32_t status = 0;
  return CountOf(seconds, unitCode, roundingMode, status);
}

int64_t toEpochCount(const tFixedPoint128<64u, true>& time, int32_t epochYear, uint32_t unitCode,
                     int32_t roundingMode, int32_t* status) {
  int32_t localStatus = 0;
  int32_t& st = status ? *status : localStatus;
  Fixed value(time);
  bool known = true;
  Fixed offset(0);
  switch (epochYear) {
    case kEpoch0001: offset = Fixed(13u, 0xFB6C4680u, 0u, 0u); break;        // 60052752000 s
    case kEpoch1601: offset = Fixed(2u, 0x39EAE080u, 0u, 0u); break;         // 9561628800 s
    // The upper word is the sign extension: 0x83DA4F80 - 2^32 = -2082844800.
    case kEpoch1970: offset = Fixed(0xFFFFFFFFu, 0x83DA4F80u, 0u, 0u); break;  // -2082844800 s
    default:
      known = false;
      NoteTimeStatus(st, kTimeStatusInvalid);
      break;
  }
  if (known) {
    const bool wasNegative = value.isNegative();
    value += offset;
    // A sum can wrap only when both operands have the same sign, and then its sign flips.
    if (offset.isNegative() == wasNegative && value.isNegative() != wasNegative) {
      NoteTimeStatus(st, kTimeStatusOverflow);
    }
  }
  return CountOf(value, unitCode, roundingMode, st);
}

}  // namespace nQOZK100

// Integer counts of a time unit, from a number of seconds or from an
// absolute time and an epoch, each with a chosen rounding mode.
#pragma once

#include <cstdint>

#include "qo/vok/FixedPoint128.h"

namespace nQOZK100 {

// Unit codes; for the sub-second units the code is kTimeUnitSeconds plus the
// unit's power of ten.
const uint32_t kTimeUnitAttoseconds = 0x36CAD7B7u;
const uint32_t kTimeUnitFemtoseconds = 0x36CAD7BAu;
const uint32_t kTimeUnitPicoseconds = 0x36CAD7BDu;
const uint32_t kTimeUnitNanoseconds = 0x36CAD7C0u;
const uint32_t kTimeUnit100Nanoseconds = 0x36CAD7C2u;
const uint32_t kTimeUnitMicroseconds = 0x36CAD7C3u;
const uint32_t kTimeUnitMilliseconds = 0x36CAD7C6u;
const uint32_t kTimeUnitSeconds = 0x36CAD7C9u;
const uint32_t kTimeUnitMinutes = 0x36CAD7CBu;
const uint32_t kTimeUnitHours = 0x36CAD7CDu;
const uint32_t kTimeUnitDays = 0x36CAD7CFu;

// Epoch years of toEpochCount.
const int32_t kEpoch0001 = 1;      // 0001-01-01, proleptic Gregorian
const int32_t kEpoch1601 = 1601;
const int32_t kEpoch1970 = 1970;

// Count of the unit in seconds, rounded by mode. Failures are not reported:
// an unknown unit counts seconds, an unknown mode truncates toward zero.
int64_t toUnitCount(const tFixedPoint128<64u, true>& seconds, uint32_t unitCode,
                    int32_t roundingMode);

// Count of the unit from the epoch to time (seconds since 1904). status may
// be null; otherwise it keeps its first failure: kTimeStatusInvalid for an
// unknown epoch (the count is then from 1904), unit or mode, and
// kTimeStatusOverflow when the count does not fit.
int64_t toEpochCount(const tFixedPoint128<64u, true>& time, int32_t epochYear, uint32_t unitCode,
                     int32_t roundingMode, int32_t* status);

}  // namespace nQOZK100

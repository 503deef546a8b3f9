// Conversions of a variant value in place, and its text forms: booleans are
// "on" and "off", doubles go through the display formatter (format 0) or, with
// display format 8, a hexadecimal form, 64-bit numbers are hexadecimal and
// absolute times go through the time-to-text conversion.
#pragma once

#include "orvel/qmstatic/vardata.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

// Converts value to the target type code. A value that already has the code
// stays as it is.
void changeType(VarData& value, uint32_t target);

// "0x" and 8 or 16 upper-case hexadecimal digits.
qo::vok::NString FormatHex32(uint32_t value);
qo::vok::WString FormatHex32W(uint32_t value);
qo::vok::NString FormatHex64(uint64_t value);
qo::vok::WString FormatHex64W(uint64_t value);

// What a time value shows when it cannot be made text.
extern const char kUnableToDisplayTime[];

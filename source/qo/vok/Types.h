// Project-wide scalar types: the wide unit and the fixed-width integers that
// every interface uses, so that x86-64 and 32-bit PowerPC behave alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexo/vexo_types.h"

namespace qo {
namespace vok {

// 16-bit wide unit of all wide text; never the host's 32-bit wchar_t.
using WChar = char16_t;

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using i32 = int32_t;
using i64 = int64_t;

}  // namespace vok
}  // namespace qo

/*
 * Traps when VarDataFuzzOne finds a broken property or a leftover value object; inputs over 65536
 * bytes pass unread.
 */
#include <stddef.h>
#include <stdint.h>

#include "fuzz/VarDataFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vardatafuzz::VarDataFuzzOne(data, size)) __builtin_trap();
  return 0;
}

/*
 * Turns a false result from SixBitFuzzOne into a trap, so libFuzzer keeps the failing input.
 */
#include <stddef.h>
#include <stdint.h>

#include "fuzz/SixBitFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!sixbitfuzz::SixBitFuzzOne(data, size)) __builtin_trap();
  return 0;
}

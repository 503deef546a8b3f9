/*
 * Hands each libFuzzer input to IniFuzzOne and traps on false, which libFuzzer reports as a crash.
 */
#include <stddef.h>
#include <stdint.h>

#include "fuzz/IniFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!inifuzz::IniFuzzOne(data, size)) __builtin_trap();
  return 0;
}

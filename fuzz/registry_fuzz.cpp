/*
 * Runs RegistryFuzzOne once per libFuzzer input; a false result must trap, since returning
 * normally counts as a pass.
 */
#include <stddef.h>
#include <stdint.h>

#include "fuzz/RegistryFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!registryfuzz::RegistryFuzzOne(data, size)) __builtin_trap();
  return 0;
}

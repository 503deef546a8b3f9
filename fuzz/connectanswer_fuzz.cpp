#include <stddef.h>
#include <stdint.h>

#include "fuzz/ProtocolFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One connected protocol object for the whole run; it lives until the
  // process ends.
  static protocolfuzz::Harness* harness = new protocolfuzz::Harness;
  if (!harness->connection(data, size)) __builtin_trap();
  return 0;
}

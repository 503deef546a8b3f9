#include <stddef.h>
#include <stdint.h>

#include "fuzz/EndPointFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static endpointfuzz::Harness* harness = new endpointfuzz::Harness;
  if (!harness->signatures(data, size)) __builtin_trap();
  return 0;
}

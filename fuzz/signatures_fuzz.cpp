#include <stddef.h>
#include <stdint.h>

#include "fuzz/EndPointFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One harness for the whole run. A local static goes at exit before the
  // module's own statics, which its tasks still use until it is gone.
  static endpointfuzz::Harness harness;
  if (!harness.signatures(data, size)) __builtin_trap();
  return 0;
}

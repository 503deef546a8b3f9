#include <stddef.h>
#include <stdint.h>

#include "fuzz/ProtocolFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One harness for the whole run. A local static goes at exit before the
  // module's own statics, which its tasks still use until it is gone.
  static protocolfuzz::Harness harness;
  if (!harness.connection(data, size)) __builtin_trap();
  return 0;
}

#include <stddef.h>
#include <stdint.h>

#include "fuzz/StatusMessageFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One connected writer for the whole run; it lives until the process ends.
  static statusfuzz::Harness* harness = new statusfuzz::Harness;
  if (!statusfuzz::StatusMessageFuzzOne(*harness, data, size)) __builtin_trap();
  return 0;
}

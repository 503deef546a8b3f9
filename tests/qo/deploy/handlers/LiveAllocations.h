// Blocks from operator new not yet deleted, counted by this test program's
// replacement of the global operator new (none under the sanitizers, whose
// own leak check at exit covers these tests there).
#pragma once

#include <cstddef>

namespace registry_test {

// False where the count is not kept.
bool LiveAllocationsCounted();
std::ptrdiff_t LiveAllocations();

}  // namespace registry_test

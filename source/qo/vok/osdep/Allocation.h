// The heap beneath every string, vector, buffer and counted object.
#pragma once

#include <cstddef>

namespace qo {
namespace vok {
namespace osdep {

// null on failure.
void* Malloc(std::size_t n);
// std::bad_alloc on a null result, also for 0 bytes when the heap gives null.
void* MallocOrThrow(std::size_t n);
// null on failure with p untouched. 0 bytes frees p and gives null.
void* Realloc(void* p, std::size_t n);
// std::bad_alloc on failure with p untouched. 0 bytes frees p and gives null.
void* ReallocOrThrow(void* p, std::size_t n);
// Null is ignored.
void Free(void* p);

// Test seam (AllocationTestSeam.cpp, not in the module): after `skip` more
// calls, the next `count` calls of Malloc and Realloc for a non-zero size
// fail as an exhausted heap does, so that the paths taken on a failed
// allocation can be driven. (0, 0), the initial setting, fails none.
void SetAllocationFailures(unsigned skip, unsigned count);
// How many of those failures are still to come.
unsigned AllocationFailuresLeft();

}  // namespace osdep
}  // namespace vok
}  // namespace qo

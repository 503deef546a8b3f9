#include "RefusedAllocation.h"

#include <cstddef>
#include <new>

namespace {
thread_local bool tRefuse = false;
thread_local int tSkip = 0;
thread_local bool tRefused = false;
}  // namespace

// Replaces the nothrow form; the memory still comes from the ordinary
// operator new, so it is released by the ordinary delete as before.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (tRefuse && tSkip > 0) {
    --tSkip;
  } else if (tRefuse) {
    tRefuse = false;
    tRefused = true;
    return nullptr;
  }
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}

namespace qo_test {

RefuseNextNothrowAllocation::RefuseNextNothrowAllocation(int skip) {
  tSkip = skip;
  tRefuse = true;
  tRefused = false;
}
RefuseNextNothrowAllocation::~RefuseNextNothrowAllocation() { tRefuse = false; }
bool RefuseNextNothrowAllocation::refused() const { return tRefused; }

}  // namespace qo_test

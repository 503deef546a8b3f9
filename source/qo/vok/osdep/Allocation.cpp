#include "qo/vok/osdep/Allocation.h"

#include <cstdlib>
#include <new>

namespace qo {
namespace vok {
namespace osdep {

void* Malloc(std::size_t n) { return std::malloc(n); }

void* MallocOrThrow(std::size_t n) {
  void* p = Malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* Realloc(void* p, std::size_t n) {
  // realloc(p, 0) may free p and return null, which reads as a failure that
  // left p alive; the caller would then free it a second time.
  if (n == 0) {
    Free(p);
    return nullptr;
  }
  return std::realloc(p, n);
}

void* ReallocOrThrow(void* p, std::size_t n) {
  void* q = Realloc(p, n);
  if (q == nullptr && n != 0) throw std::bad_alloc();
  return q;
}

void Free(void* p) {
  if (p != nullptr) std::free(p);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

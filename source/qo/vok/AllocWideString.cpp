/*
 * Builds and frees length-prefixed strings; exceptions end here as null, and only pointers made
 * here may be freed here, because freeing steps back over the prefix.
 */
#include "qo/vok/AllocWideString.h"

#include <cstring>

#include "qo/vok/SafeInteger.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/osdep/Allocation.h"

using qo::vok::SafeInteger;
using qo::vok::u32;
using qo::vok::WChar;

WChar* AllocWideStringLen(const WChar* p, u32 n) {
  try {
    // Three characters of two bytes need (3 + 1) * 2 + 4 = 12 bytes; overflow throws instead of
    // wrapping to a small block.
    const SafeInteger bytes = (SafeInteger(n) + 1) * SafeInteger(sizeof(WChar)) + 4;
    unsigned char* block = static_cast<unsigned char*>(qo::vok::osdep::MallocOrThrow(bytes.value()));
    std::memcpy(block, &n, sizeof n);
    WChar* text = reinterpret_cast<WChar*>(block + 4);
    if (n != 0) std::memcpy(text, p, static_cast<std::size_t>(n) * sizeof(WChar));
    text[n] = 0;
    return text;
  } catch (...) {
    return nullptr;
  }
}

WChar* AllocWideString(const WChar* p) {
  if (p == nullptr) return nullptr;
  return AllocWideStringLen(p, qo::vok::detail::TextLength(p));
}

void FreeWideString(WChar* p) {
  if (p == nullptr) return;
  qo::vok::osdep::Free(reinterpret_cast<unsigned char*>(p) - 4);
}

// Caller-owned wide strings, as the COM-style operations hand them out: one
// block holding a u32 character count, the characters and a 0; the pointer
// points at the first character and the block starts 4 bytes before it.
#pragma once

#include "qo/vok/Types.h"

// A copy of the n characters at p (not null); null when the size overflows or
// memory runs out.
qo::vok::WChar* AllocWideStringLen(const qo::vok::WChar* p, qo::vok::u32 n);
// A copy of the NUL-terminated p; null for a null p.
qo::vok::WChar* AllocWideString(const qo::vok::WChar* p);
// Null is ignored.
void FreeWideString(qo::vok::WChar* p);

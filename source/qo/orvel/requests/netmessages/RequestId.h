// The 64-bit ids that tie statuses to requests, folded from fresh GUIDs.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

// From a fresh GUID (qo::vok::osdep::MakeGUID).
vok::u64 NewRequestId();

// Test seam (RequestIdTestSeam.cpp, not in the module): tests give the ids
// NewRequestId hands out, to show what a repeated id does; null gives back
// ids from fresh GUIDs.
void SetRequestIdSource(vok::u64 (*source)());

// The fold: with b0..b15 the GUID's bytes (Data1, Data2, Data3 most
// significant byte first, then Data4), high = Data1 with every third bit of
// b4..b15 XORed into its bits 0 to 31, low = Data2 * 65536 + Data3; the id is
// high * 2^32 + low.
vok::u64 RequestIdFromGuid(const _GUID& guid);

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo

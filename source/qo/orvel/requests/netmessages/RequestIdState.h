// The source of request ids, for its own file and the test seam
// (RequestIdTestSeam.cpp) alone; null, ids from fresh GUIDs, in the module.
#pragma once

#include <atomic>

#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

extern std::atomic<vok::u64 (*)()> g_idSource;

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo

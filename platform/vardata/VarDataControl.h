// Host-only control of the variant library's stand-in.
#pragma once

#include <cstdint>

namespace platform {

// The stand-in's objects alive now, so tests see what leaked.
uint32_t liveVarDataObjects();

}  // namespace platform

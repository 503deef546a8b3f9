// The source of every fresh GUID: transaction ids, request ids and the
// default qo::vok::Guid.
#pragma once

#include "vexo/vexo_types.h"

namespace qo {
namespace vok {
namespace osdep {

// A new GUID in host order. Never fails.
_GUID MakeGUID();

}  // namespace osdep
}  // namespace vok
}  // namespace qo

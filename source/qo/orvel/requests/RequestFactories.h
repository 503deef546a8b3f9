// The table of request factories by request type. The system registers and
// looks up none; the table exists from module load to unload and releases
// whatever it holds when it goes.
#pragma once

#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {

class IRequestFactory : public vok::RefCountedInterface<IRequestFactory> {};

// The number of factories in the table.
vok::u32 RequestFactoryCount();

}  // namespace requests
}  // namespace orvel
}  // namespace qo

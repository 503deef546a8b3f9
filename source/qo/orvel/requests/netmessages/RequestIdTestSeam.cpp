// Test-only control of the request ids: linked into qo_core, which the tests
// use, and left out of the module.
#include "qo/orvel/requests/netmessages/RequestId.h"
#include "qo/orvel/requests/netmessages/RequestIdState.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

void SetRequestIdSource(vok::u64 (*source)()) { g_idSource.store(source); }

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo

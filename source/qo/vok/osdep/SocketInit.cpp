#include "qo/vok/osdep/SocketInit.h"

namespace qo {
namespace vok {
namespace osdep {

SocketInit::~SocketInit() = default;

}  // namespace osdep
}  // namespace vok
}  // namespace qo

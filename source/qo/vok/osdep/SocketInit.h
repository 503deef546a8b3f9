// Start-up of the socket library for the life of its holder. The controller's
// stack needs none, so construction and destruction do nothing.
#pragma once

#include "qo/vok/Noncopyable.h"

namespace qo {
namespace vok {
namespace osdep {

class SocketInit : public Noncopyable {
 public:
  SocketInit() {}
  virtual ~SocketInit();
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

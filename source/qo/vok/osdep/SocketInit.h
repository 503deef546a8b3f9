// Start-up of the socket library for the life of its holder. The controller's
// stack needs none, so construction and destruction do nothing.
#pragma once

namespace qo {
namespace vok {
namespace osdep {

class SocketInit {
 public:
  SocketInit() {}
  virtual ~SocketInit();

 private:
  SocketInit(const SocketInit&) = delete;
  SocketInit& operator=(const SocketInit&) = delete;
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

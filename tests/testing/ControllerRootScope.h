// Sets the controller root for one scope and puts the environment's back at
// its end, also when an assertion leaves the test early.
#pragma once

#include <string>

#include "platform/hooks.h"

namespace testing_support {

class ControllerRootScope {
 public:
  explicit ControllerRootScope(const std::string& root) { platform::setControllerRoot(root); }
  ~ControllerRootScope() { platform::setControllerRoot(""); }
  ControllerRootScope(const ControllerRootScope&) = delete;
  ControllerRootScope& operator=(const ControllerRootScope&) = delete;
};

}  // namespace testing_support

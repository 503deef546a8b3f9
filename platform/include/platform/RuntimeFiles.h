// The controller's standard runtime library as the system's file layer uses
// it: its file functions (open, fopen, stat, mkdir, rmdir, unlink, rename,
// opendir) and the kernel's copy name files by the controller's absolute paths
// ("/qo-rt.ini", "/c/qo-rt/..."). The file layer hands them runtimePath of
// each path it names, and works on that name (the temporary beside a target,
// the directories above a new one).
#pragma once

#include <string>

namespace platform {

// The name under which the runtime's file functions find path. On the
// controller that is the path itself; on this host a controller path lives
// under the controller root (QO_ROOT, "/" when unset), any other path is
// itself.
std::string runtimePath(const std::string& path);

}  // namespace platform

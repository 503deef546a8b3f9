// The modules built into this program (today the TCP networking core): the
// module loader enters them when it first runs, so they are there whatever
// the order of static construction, and even in a program that links the
// platform layer as a static library.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform {

struct BuiltInModule {
  std::string controllerPath;  // as the system names it, before mapping
  std::map<std::string, void*> exports;
};

std::vector<BuiltInModule> BuiltInModules();

}  // namespace platform

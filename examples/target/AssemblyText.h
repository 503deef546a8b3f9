// The few properties of an item's assembly that the target looks at, read
// from the XML that travels with the item by the module's own reader.
#pragma once

#include <string>

namespace vexo_target {

struct AssemblyText {
  std::string identity;  // UTF-8
  std::string name;
  std::string destinationPath;
};

// False when the XML holds no assembly.
bool ReadAssemblyText(const std::string& xml, AssemblyText& out);

// Wide text handed out by the module (16-bit units) as UTF-8.
std::string Utf8(const char16_t* text);

}  // namespace vexo_target

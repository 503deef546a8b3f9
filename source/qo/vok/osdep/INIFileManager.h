// Typed lookups in one INI file: the system's only way to read configuration.
// Readers make a manager for a lookup or a few and drop it; each keeps its
// own default in the variable it passes, which a lookup overwrites only on
// success.
#pragma once

#include "inifile/IniFile.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

class INIFileManager {
 public:
  // Reads the file at once. The controller's own paths ("/qo-rt.ini",
  // "/c/qo-rt/...") are found under the platform's root. Out of memory:
  // std::bad_alloc.
  INIFileManager(const NString& path, const NString& section);
  ~INIFileManager();
  INIFileManager(const INIFileManager&) = delete;
  INIFileManager& operator=(const INIFileManager&) = delete;

  // Reads the file again into a new INI object.
  void load();

  // True and value set when the key holds "True" or "False" (any case);
  // false, value untouched, when it is missing or holds anything else. An
  // empty section means "Quenlow", an empty key "Default".
  bool getBool(const NString& section, const NString& key, bool& value);
  // The same for an unsigned decimal number up to 4294967295.
  bool getU32(const NString& section, const NString& key, u32& value);

  const NString& section() const { return section_; }
  const NString& path() const { return path_; }
  // The last load read the whole file.
  bool loaded() const { return loaded_; }

 private:
  NString section_;
  NString path_;
  IniHandle ini_;
  bool loaded_;
};

const NString& determineSection(const NString& section);
const NString& determineKey(const NString& key);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

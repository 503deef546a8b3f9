/*
 * Reads one INI file into a parsed object and answers typed lookups from it. Lookups do not fall
 * back on the section given to the constructor; callers pass it themselves through section().
 */
#include "qo/vok/osdep/INIFileManager.h"

#include <new>
#include <string>

#include "platform/RuntimeFiles.h"
#include "qo/vok/Throw.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

// Made on first use, so that readers running in other files' static
// constructors find them.
const NString& k_defaultSectionName() {
  static const NString name("Quenlow");
  return name;
}
const NString& k_defaultKeyName() {
  static const NString name("Default");
  return name;
}

struct CreateAtLoad {
  CreateAtLoad() {
    k_defaultSectionName();
    k_defaultKeyName();
  }
} const g_createAtLoad;

}  // namespace

// May return the argument itself, so a result from a temporary is valid only within the same full
// expression.
const NString& determineSection(const NString& section) {
  return section.empty() ? k_defaultSectionName() : section;
}

const NString& determineKey(const NString& key) {
  return key.empty() ? k_defaultKeyName() : key;
}

INIFileManager::INIFileManager(const NString& path, const NString& section)
    : section_(section), path_(path), ini_(nullptr), loaded_(false) {
  load();
}

INIFileManager::~INIFileManager() { IniFree(ini_); }

void INIFileManager::load() {
  IniFree(ini_);
  // Cleared at once, so that if IniCreate fails and this throws on a reload, the destructor does
  // not free the old object again.
  ini_ = nullptr;
  loaded_ = false;
  ini_ = IniCreate(0);
  if (ini_ == nullptr) exception::Throw<std::bad_alloc>(exception::kNoSite);
  const std::string file = platform::runtimePath(std::string(path_.begin(), path_.end()));
  // A failed read throws nothing and shows only in loaded().
  loaded_ = IniReadFile(ini_, file.c_str()) == kIniOk;
}

bool INIFileManager::getBool(const NString& section, const NString& key, bool& value) {
  // The parser writes to a local, which keeps the caller's default intact when the lookup fails.
  uint32_t v = 0;
  if (IniGetBool(ini_, determineSection(section).c_str(), determineKey(key).c_str(), &v) != 1)
    return false;
  value = v != 0;
  return true;
}

bool INIFileManager::getU32(const NString& section, const NString& key, u32& value) {
  uint32_t v = 0;
  if (IniGetUnsigned(ini_, determineSection(section).c_str(), determineKey(key).c_str(), &v) != 1)
    return false;
  value = v;
  return true;
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

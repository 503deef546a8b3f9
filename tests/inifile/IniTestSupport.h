// Helpers of the INI reader's tests: reading text through a memory stream.
#pragma once

#include <stdio.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "inifile/IniFile.h"

namespace initest {

// Lets IniPtr release the object through IniFree, also when a failed assertion leaves the test
// early.
struct IniDeleter {
  void operator()(IniObject* ini) const { IniFree(ini); }
};
using IniPtr = std::unique_ptr<IniObject, IniDeleter>;

// The stream reads straight from the string's own buffer, so the text must outlive it. The mode is
// read-only, which is why casting away const is acceptable.
inline FILE* OpenText(const std::string& text) {
  static char empty[1] = {0};
  void* data = text.empty() ? empty : const_cast<char*>(text.data());
  return fmemopen(data, text.size(), "rb");
}

inline int ReadText(IniObject* ini, const std::string& text) {
  FILE* stream = OpenText(text);
  // 1 differs from both the reader's 0 and its negative codes, so a failed open is not mistaken
  // for a parse result.
  if (stream == nullptr) return 1;
  const int result = IniReadStream(ini, stream);
  fclose(stream);
  return result;
}

struct Options {
  uint32_t flags = kIniOptionDoubleQuotes;
  uint32_t mergeDuplicates = 1;
  uint32_t caseSensitive = 0;
};

// Options are set before reading because they steer the parse. If creation fails, the pointer is
// null and *result stays unwritten.
inline IniPtr Parse(const std::string& text, const Options& options = Options(),
                    int* result = nullptr) {
  IniPtr ini(IniCreate(0));
  if (!ini) return ini;
  ini->flags = options.flags;
  ini->mergeDuplicates = options.mergeDuplicates;
  ini->caseSensitive = options.caseSensitive;
  const int rc = ReadText(ini.get(), text);
  if (result != nullptr) *result = rc;
  return ini;
}

// The value, or "<none>" when the lookup misses.
inline std::string Get(IniObject* ini, const char* section, const char* key) {
  const char* value = nullptr;
  // A stored empty value comes back as "", so tests can tell it from a miss.
  if (IniGetString(ini, section, key, &value) != 1) return "<none>";
  return value;
}

inline std::vector<std::string> SectionNames(IniObject* ini) {
  std::vector<std::string> names;
  IniSection* section = nullptr;
  for (int32_t pos = 1; ListMemGet(&ini->sections, pos, &section) != 0; ++pos) {
    names.push_back(section->name);
  }
  return names;
}

inline std::vector<std::string> EntryNames(IniSection* section) {
  std::vector<std::string> names;
  IniEntry* entry = nullptr;
  // A null section gives an empty list, so the result of a failed lookup can be passed in
  // directly.
  for (int32_t pos = 1; section != nullptr && ListMemGet(&section->entries, pos, &entry) != 0;
       ++pos) {
    names.push_back(entry->name);
  }
  return names;
}

}  // namespace initest

// One run of the INI reader over arbitrary bytes, shared by the libFuzzer
// target and the corpus replay test. Returns false when a property that must
// hold for any input is broken; memory faults are left to the sanitizers.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "inifile/IniFile.h"

namespace inifuzz {

// Feeds arbitrary bytes to the INI reader and reports whether its results hold together.
// IniFuzzOne parses the input under three configurations, each with a fresh object and stream, and
// passes the object to Consistent before freeing it. It then has LineReaderAgrees compare the
// low-level line reader with ReferenceLines at several buffer sizes. Both paths read through an
// in-memory stream opened here, which stands on a static byte when there is no input. A stream or
// object that cannot be created counts as a pass, since nothing was tested.
inline FILE* OpenBytes(const uint8_t* data, size_t size) {
  static char empty[1] = {0};
  void* bytes = size == 0 ? static_cast<void*>(empty)
                          : const_cast<void*>(static_cast<const void*>(data));
  return fmemopen(bytes, size, "rb");
}

// Lines as a plain byte walk sees them: LF, CR and NUL end a line; the
// other of CR and LF right after one of them completes a pair; a last line
// without an end still counts.
inline std::vector<std::string> ReferenceLines(const uint8_t* data, size_t size) {
  // For "a\r\n\nb" the result is "a", "" and "b": the first LF completes the CR, the second ends
  // an empty line.
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  uint8_t previousEnd = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (c == '\n' || c == '\r' || c == 0) {
      if (!open && (previousEnd == '\n' || previousEnd == '\r') && (c == '\n' || c == '\r') &&
          c != previousEnd) {
        // Cleared so that a pair takes two characters at most: in "\n\r\n" the last LF ends a
        // second line.
        previousEnd = 0;
        continue;
      }
      lines.push_back(line);
      line.clear();
      open = false;
      previousEnd = c;
    } else {
      line.push_back(static_cast<char>(c));
      open = true;
      previousEnd = 0;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

inline bool LineReaderAgrees(const uint8_t* data, size_t size, uint32_t max) {
  FILE* stream = OpenBytes(data, size);
  if (stream == nullptr) return true;
  LineFileContext context;
  LineFileInit(&context, stream);
  std::vector<std::string> lines;
  std::string part;
  // One more than max, leaving room for the terminator that the append below relies on.
  std::vector<char> out(max + 1);
  bool ok = true;
  // Bounded so that a reader that never reports the end cannot hang the run.
  for (size_t calls = 0; calls <= size + 2; ++calls) {
    int32_t eof = 0, gotLine = 0, number = 0;
    if (IniLineFileInputFunction(&context, out.data(), max, &eof, &gotLine, &number) != 0) {
      ok = false;
      break;
    }
    // A long line may come in several pieces, so they are joined until gotLine is set.
    part += out.data();
    if (gotLine != 0) {
      lines.push_back(part);
      part.clear();
      if (number != static_cast<int32_t>(lines.size())) ok = false;
    }
    if (eof != 0) break;
  }
  fclose(stream);
  // Text left in part was never reported as a finished line, which is a failure too.
  return ok && part.empty() && lines == ReferenceLines(data, size);
}

inline bool HasLineEnd(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

inline bool Consistent(IniObject* ini) {
  if (ini->firstBadLine != -1 && ini->firstBadLine < 1) return false;
  const ListMemCompareFn sameSection =
      ini->caseSensitive != 0 ? IniCompareSectionToName : IniCompareISectionToName;
  IniSection* section = nullptr;
  for (int32_t pos = 1; ListMemGet(&ini->sections, pos, &section) != 0; ++pos) {
    if (section == nullptr || section->name == nullptr || section->name[0] == 0) return false;
    if (HasLineEnd(section->name)) return false;
    // Line -1 is accepted only for the section named "(null)"; other sections need a line of 1 or
    // more.
    if (section->line < 1 && !(section->line == -1 && strcmp(section->name, "(null)") == 0)) {
      return false;
    }
    // Searching from pos + 1 finds only later sections, so a section does not match itself.
    if (ini->mergeDuplicates != 0 &&
        ListMemFind(&ini->sections, pos + 1, section->name, sameSection) != 0) {
      return false;  // a repeated header must have reopened the section
    }
    IniSection* found = IniFindSection(ini, section->name);
    if (found == nullptr || (ini->mergeDuplicates != 0 && found != section)) return false;
    IniEntry* entry = nullptr;
    for (int32_t e = 1; ListMemGet(&section->entries, e, &entry) != 0; ++e) {
      if (entry == nullptr || entry->name == nullptr || entry->value == nullptr) return false;
      if (entry->name[0] == 0 || entry->line < 1) return false;
      if (HasLineEnd(entry->name) || HasLineEnd(entry->value)) return false;
      // Without merging, a name may lead to another section of that name, whose entries say
      // nothing about this one.
      if (found != section) continue;
      const char* value = nullptr;
      if (IniGetString(ini, section->name, entry->name, &value) != 1 || value == nullptr) {
        return false;
      }
      // A marker value: any result but 1 must leave the output untouched.
      uint32_t number = 0xA5A5A5A5u;
      const int u = IniGetUnsigned(ini, section->name, entry->name, &number);
      if (u != 1 && u != 0 && u != kIniErrNotUnsigned) return false;
      if (u != 1 && number != 0xA5A5A5A5u) return false;
      uint32_t flag = 7;
      const int b = IniGetBool(ini, section->name, entry->name, &flag);
      if (b != 1 && b != 0 && b != kIniErrNotBool) return false;
      // Success must give 0 or 1; otherwise the marker 7 must still be there.
      if (b == 1 ? flag > 1 : flag != 7) return false;
    }
  }
  return true;
}

inline bool RefusedByMark(const uint8_t* data, size_t size) {
  // FF FE also covers the little-endian UTF-32 mark, which begins with the same two bytes.
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    return true;
  }
  return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0xFE && data[3] == 0xFF;
}

inline bool IniFuzzOne(const uint8_t* data, size_t size) {
  struct Config {
    uint32_t flags, mergeDuplicates, caseSensitive;
  };
  const Config configs[] = {{2, 1, 0}, {15, 0, 0}, {9, 1, 1}};
  for (const Config& config : configs) {
    IniObject* ini = IniCreate(0);
    if (ini == nullptr) return true;
    ini->flags = config.flags;
    ini->mergeDuplicates = config.mergeDuplicates;
    ini->caseSensitive = config.caseSensitive;
    FILE* stream = OpenBytes(data, size);
    if (stream == nullptr) {
      IniFree(ini);
      return true;
    }
    const int result = IniReadStream(ini, stream);
    fclose(stream);
    bool ok = result == kIniOk || result == kIniErrNoMemory;
    // Replaces the verdict above: with such a mark, even running out of memory is not accepted.
    if (RefusedByMark(data, size)) {
      ok = result == kIniErrBadEncoding && ListMemCount(&ini->sections) == 0;
    }
    ok = ok && Consistent(ini);
    IniFree(ini);
    if (!ok) return false;
  }
  // Small sizes make lines arrive in pieces; the joined result must not depend on the size.
  for (uint32_t max : {1u, 3u, 64u}) {
    if (!LineReaderAgrees(data, size, max)) return false;
  }
  return true;
}

}  // namespace inifuzz

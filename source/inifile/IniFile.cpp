/*
 * Reads INI text into sections of name and value entries and answers lookups of strings, unsigned
 * numbers and booleans. IniReadFile opens a file for IniReadStream, which checks the byte order
 * mark and hands the stream to IniParse; that gathers whole lines, has parseLine store them, and
 * at the end joins numbered continuation entries. The handle owns every section, entry and string,
 * and each parse first discards what was there, so values obtained earlier must not be used after
 * it. Lookups remember the last section found in the handle, so even reading changes shared state.
 * List positions count from 1, and 0 means not found.
 */
#include "inifile/IniFile.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Starting size of the four line buffers; IniParse doubles it for longer lines.
const uint32_t kInitialBufferSize = 256;
// Section that receives entries standing before any header, when kIniOptionColonAndNullSection is
// set.
const char kNullSectionName[] = "(null)";

// White space and control characters; the byte goes through unsigned char
// because char is signed on some targets and not on others.
bool isBlank(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return isspace(u) != 0 || iscntrl(u) != 0;
}

bool isDigit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

// The test for the terminator cannot be dropped: iscntrl(0) is true, so isBlank alone would run
// past the end of the string.
const char* skipBlanks(const char* p) {
  while (*p != 0 && isBlank(*p)) ++p;
  return p;
}

// Also true for an empty string.
bool allBlank(const char* p) { return *skipBlanks(p) == 0; }

// End of [begin, end) with trailing blanks removed.
const char* trimEnd(const char* begin, const char* end) {
  while (end > begin && isBlank(end[-1])) --end;
  return end;
}

// Returns a terminated copy that the caller must free, or null when memory runs out. An empty
// range gives an empty string, not null.
char* copyRange(const char* begin, const char* end) {
  const size_t length = static_cast<size_t>(end - begin);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, begin, length);
  copy[length] = 0;
  return copy;
}

char* trimmedCopy(const char* text) {
  const char* begin = skipBlanks(text);
  return copyRange(begin, trimEnd(begin, begin + strlen(begin)));
}

// Removes one outer pair of quotes in place and reports which kind it was, or 0 for none. Only the
// kinds enabled in the flags count.
void stripQuotes(uint32_t flags, char* value, int32_t* quoteChar) {
  *quoteChar = 0;
  const size_t length = strlen(value);
  // A single quote character is both first and last and must not pass for a pair.
  if (length < 2) return;
  char quote = 0;
  if ((flags & kIniOptionDoubleQuotes) != 0 && value[0] == '"' && value[length - 1] == '"') {
    quote = '"';
  } else if ((flags & kIniOptionSingleQuotes) != 0 && value[0] == '\'' &&
             value[length - 1] == '\'') {
    quote = '\'';
  }
  if (quote == 0) return;
  // The ranges overlap, hence memmove. For "ab" in quotes the length is 4: two characters move
  // down to index 0 and the terminator goes to index 2.
  memmove(value, value + 1, length - 2);
  value[length - 2] = 0;
  *quoteChar = quote;
}

// Also takes a half-built entry, since free accepts the null fields that calloc left.
void freeEntry(IniEntry* entry) {
  if (entry == nullptr) return;
  free(entry->name);
  free(entry->value);
  free(entry);
}

// Entries go first, then the list that held them, then the section itself. Works on a section that
// appendSection could not finish.
void freeSection(IniSection* section) {
  if (section == nullptr) return;
  IniEntry* entry = nullptr;
  while (ListMemRemove(&section->entries, 0, &entry) != 0) freeEntry(entry);
  ListMemFree(&section->entries);
  free(section->name);
  free(section);
}

void freeSections(IniObject* ini) {
  IniSection* section = nullptr;
  while (ListMemRemove(&ini->sections, 0, &section) != 0) freeSection(section);
  // Would otherwise point to a freed section, and the next IniFindSection reads it before
  // searching.
  ini->currentSection = nullptr;
}

ListMemCompareFn sectionCompare(uint32_t caseSensitive) {
  return caseSensitive != 0 ? IniCompareSectionToName : IniCompareISectionToName;
}

ListMemCompareFn entryCompare(uint32_t caseSensitive) {
  return caseSensitive != 0 ? IniCompareEntryToName : IniCompareIEntryToName;
}

// Searches the list without using or setting currentSection, so parsing leaves the lookup cache
// alone.
IniSection* findSectionInList(const IniObject* ini, const char* name) {
  const int32_t pos = ListMemFind(&ini->sections, -1, name, sectionCompare(ini->caseSensitive));
  IniSection* section = nullptr;
  if (pos == 0 || ListMemGet(&ini->sections, pos, &section) == 0) return nullptr;
  return section;
}

// Null when memory runs out. The name is copied trimmed.
IniSection* appendSection(IniObject* ini, const char* name, int32_t line) {
  // Zeroed memory lets freeSection run after a failure at any of the steps below.
  IniSection* section = static_cast<IniSection*>(calloc(1, sizeof(IniSection)));
  if (section == nullptr) return nullptr;
  section->line = line;
  section->name = trimmedCopy(name);
  // ListMemInit and ListMemAppend return 0 on success, the reverse of ListMemGet and
  // ListMemRemove. Appending comes last, so a section that fails here is not in the list and can
  // be freed directly.
  if (section->name == nullptr ||
      ListMemInit(&section->entries, static_cast<uint32_t>(sizeof(IniEntry*))) != 0 ||
      ListMemAppend(&ini->sections, &section) != 0) {
    freeSection(section);
    return nullptr;
  }
  return section;
}

int storeEntry(const IniObject* ini, IniSection* section, const char* key, const char* value,
               int32_t line) {
  // With merging on, a repeated key updates the entry already there: the last value wins, while
  // name and position stay those of the first. With merging off, each line adds an entry.
  IniEntry* entry = ini->mergeDuplicates != 0
                        ? IniFindEntry(section, ini->caseSensitive, key)
                        : nullptr;
  // Copied before the old value is freed, so running out of memory leaves the existing entry
  // intact.
  char* newValue = trimmedCopy(value);
  if (newValue == nullptr) return kIniErrNoMemory;
  int32_t quoteChar = 0;
  // Quotes are removed after trimming, so blanks inside them survive: a quoted " x " keeps both
  // its spaces.
  stripQuotes(ini->flags, newValue, &quoteChar);
  if (entry != nullptr) {
    free(entry->value);
    entry->value = newValue;
    entry->line = line;
    entry->quoteChar = quoteChar;
    return kIniOk;
  }
  entry = static_cast<IniEntry*>(calloc(1, sizeof(IniEntry)));
  if (entry == nullptr) {
    free(newValue);
    return kIniErrNoMemory;
  }
  entry->value = newValue;
  entry->line = line;
  entry->quoteChar = quoteChar;
  entry->name = trimmedCopy(key);
  if (entry->name == nullptr || ListMemAppend(&section->entries, &entry) != 0) {
    // The entry owns newValue by now, so this frees the value as well.
    freeEntry(entry);
    return kIniErrNoMemory;
  }
  return kIniOk;
}

// "<base> Line<digits>" with the first " Line" deciding; the number must
// fit in 32 bits on every target.
bool continuationName(const char* name, int32_t* number, size_t* baseLength) {
  // "Path Line2" gives number 2 and base length 4, the length of "Path". Only the first " Line" is
  // tried, so "A Line B Line1" is no continuation.
  const char* at = strstr(name, " Line");
  if (at == nullptr) return false;
  const char* digits = at + 5;
  if (*digits == 0) return false;
  for (const char* d = digits; *d != 0; ++d) {
    if (!isDigit(*d)) return false;
  }
  // strtol sets errno only on failure, so an older ERANGE would be taken for its own.
  errno = 0;
  const long value = strtol(digits, nullptr, 10);
  // Where long has 32 bits, too large a number shows as ERANGE; where it has 64, the comparison
  // with INT32_MAX catches it.
  if (errno == ERANGE || value > INT32_MAX) return false;
  *number = static_cast<int32_t>(value);
  *baseLength = static_cast<size_t>(at - name);
  return true;
}

// Replaces each run of continuation entries by one entry with the base name and the values put
// together without a separator: "Path Line1=a" followed by "Path Line2=b" becomes "Path=ab".
int joinContinuations(IniSection* section) {
  ListMem* entries = &section->entries;
  // The count is read anew each round because joining shortens the list.
  for (uint32_t pos = 1; pos <= ListMemCount(entries); ++pos) {
    IniEntry* first = nullptr;
    ListMemGet(entries, static_cast<int32_t>(pos), &first);
    int32_t number = 0;
    size_t baseLength = 0;
    if (!continuationName(first->name, &number, &baseLength) || number != 1) continue;

    size_t total = strlen(first->value);
    uint32_t end = pos + 1;  // one past the run
    for (; end <= ListMemCount(entries); ++end) {
      IniEntry* next = nullptr;
      ListMemGet(entries, static_cast<int32_t>(end), &next);
      int32_t nextNumber = 0;
      size_t nextBase = 0;
      // The run stops at the first name without a line number, and at a number 1, which starts a
      // run of its own.
      if (!continuationName(next->name, &nextNumber, &nextBase) || nextNumber == 1) break;
      const size_t length = strlen(next->value);
      // Refuses sums that wrap, and also SIZE_MAX itself, which would leave no room for the
      // terminator in total + 1.
      if (total + length < total || total + length == SIZE_MAX) return kIniErrNoMemory;
      total += length;
    }

    // Both blocks are allocated before the list is changed, so a failure leaves this run as it was
    // parsed.
    char* joined = static_cast<char*>(malloc(total + 1));
    char* base = copyRange(first->name, first->name + baseLength);
    if (joined == nullptr || base == nullptr) {
      free(joined);
      free(base);
      return kIniErrNoMemory;
    }
    size_t used = 0;
    for (uint32_t k = pos; k < end; ++k) {
      IniEntry* part = nullptr;
      ListMemGet(entries, static_cast<int32_t>(k), &part);
      const size_t length = strlen(part->value);
      memcpy(joined + used, part->value, length);
      used += length;
    }
    joined[used] = 0;
    // Safe for the new name only because base was copied out of the old one above.
    free(first->name);
    free(first->value);
    first->name = base;
    first->value = joined;
    for (uint32_t k = pos + 1; k < end; ++k) {
      IniEntry* part = nullptr;
      // The position stays the same while k counts: each removal moves the rest of the run down
      // into it.
      ListMemRemove(entries, static_cast<int32_t>(pos + 1), &part);
      freeEntry(part);
    }
  }
  return kIniOk;
}

// Classifies and stores one line. Returns 0, or -12.
int parseLine(IniObject* ini, IniSection** current, const char* line, int32_t lineNumber,
              char* sectionBuffer, char* keyBuffer, char* valueBuffer) {
  const char* p = skipBlanks(line);
  if (*p == ';') return kIniOk;

  bool malformed = false;
  if (*p == '[') {
    const char* nameBegin = skipBlanks(p + 1);
    // The first closing bracket ends the name, and the rest of the line is ignored: "[a] x" opens
    // section a.
    const char* close = strchr(nameBegin, ']');
    // No closing bracket, or nothing but blanks inside. The line is then skipped and *current
    // stays, so entries after it still go to the section before.
    if (close == nullptr || trimEnd(nameBegin, close) == nameBegin) {
      malformed = true;
    } else {
      const char* nameEnd = trimEnd(nameBegin, close);
      // Needs no length check: this buffer is as large as the line buffer, and the name is a part
      // of the line.
      memcpy(sectionBuffer, nameBegin, static_cast<size_t>(nameEnd - nameBegin));
      sectionBuffer[nameEnd - nameBegin] = 0;
      // With merging on, a repeated header reopens the earlier section, whose line then becomes
      // that of the latest header. With merging off, a second section of the same name is added.
      IniSection* section =
          ini->mergeDuplicates != 0 ? findSectionInList(ini, sectionBuffer) : nullptr;
      if (section == nullptr) {
        section = appendSection(ini, sectionBuffer, lineNumber);
        if (section == nullptr) return kIniErrNoMemory;
      }
      section->line = lineNumber;
      *current = section;
      return kIniOk;
    }
  } else {
    // One flag controls two things: ':' as a separator beside '=', and keeping entries that come
    // before any header.
    const bool colon = (ini->flags & kIniOptionColonAndNullSection) != 0;
    const char* separator = p;
    while (*separator != 0 && *separator != '=' && !(colon && *separator == ':')) ++separator;
    const char* keyEnd = trimEnd(p, separator);
    if (*separator == 0 || keyEnd == p) {
      malformed = true;
    } else {
      const char* valueBegin = separator + 1;
      // Takes ":=" as one separator, so "a := b" gives key a and value b. *separator can be ':'
      // only when the flag allows it.
      if (*separator == ':' && *valueBegin == '=') ++valueBegin;
      valueBegin = skipBlanks(valueBegin);
      const char* valueEnd = trimEnd(valueBegin, valueBegin + strlen(valueBegin));
      // An empty value makes the line malformed unless kIniOptionEmptyValues is set. Quotes are
      // still in place here, so a value of two double quotes is not empty and is stored as an
      // empty string.
      if (valueEnd == valueBegin && (ini->flags & kIniOptionEmptyValues) == 0) {
        malformed = true;
      } else {
        if (*current == nullptr) {
          if (!colon) return kIniOk;  // entries before any header are dropped
          *current = appendSection(ini, kNullSectionName, -1);
          // The section made for such entries has line -1, as no header line stands for it.
          if (*current == nullptr) return kIniErrNoMemory;
        }
        memcpy(keyBuffer, p, static_cast<size_t>(keyEnd - p));
        keyBuffer[keyEnd - p] = 0;
        memcpy(valueBuffer, valueBegin, static_cast<size_t>(valueEnd - valueBegin));
        valueBuffer[valueEnd - valueBegin] = 0;
        return storeEntry(ini, *current, keyBuffer, valueBuffer, lineNumber);
      }
    }
  }
  // Keeps the first bad line only. Malformed lines do not stop the parse or change its result; the
  // caller learns of them from this field.
  if (malformed && ini->firstBadLine == -1) ini->firstBadLine = lineNumber;
  return kIniOk;
}

}  // namespace

extern "C" {

IniHandle IniCreate(uint32_t reserved) {
  // Any value but 0 is refused with null.
  if (reserved != 0) return nullptr;
  IniObject* ini = static_cast<IniObject*>(calloc(1, sizeof(IniObject)));
  if (ini == nullptr) return nullptr;
  if (ListMemInit(&ini->sections, static_cast<uint32_t>(sizeof(IniSection*))) != 0) {
    free(ini);
    return nullptr;
  }
  // Defaults: repeated sections and keys are merged, names match without regard to case, and
  // double quotes around values are removed. They must be changed before a parse to affect it.
  ini->mergeDuplicates = 1;
  ini->caseSensitive = 0;
  ini->flags = kIniOptionDoubleQuotes;
  // -1 means that no malformed line was met; IniParse sets it again at the start of each run.
  ini->firstBadLine = -1;
  return ini;
}

void IniFree(IniHandle ini) {
  if (ini == nullptr) return;
  freeSections(ini);
  ListMemFree(&ini->sections);
  free(ini);
}

int IniReadFile(IniHandle ini, const char* path) {
  if (ini == nullptr) return kIniErrInvalidArgument;
  if (path == nullptr) return kIniErrOpen;
  // Binary mode, so that the mark bytes and the seek offset are exact on every platform.
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return kIniErrOpen;
  const int result = IniReadStream(ini, file);
  fclose(file);
  return result;
}

// The stream stays open and belongs to the caller. It must be seekable, since the bytes read to
// detect the mark are read again.
int IniReadStream(IniHandle ini, FILE* stream) {
  if (ini == nullptr || stream == nullptr) return kIniErrInvalidArgument;
  unsigned char mark[4] = {0, 0, 0, 0};
  // May give fewer than four bytes for a short file, which is why each test below checks got
  // first.
  const size_t got = fread(mark, 1, sizeof(mark), stream);
  long start = 0;
  if (got == 4 && ((mark[0] == 0xFF && mark[1] == 0xFE && mark[2] == 0 && mark[3] == 0) ||
                   (mark[0] == 0 && mark[1] == 0 && mark[2] == 0xFE && mark[3] == 0xFF))) {
    return kIniErrBadEncoding;
  }
  if (got >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
    // A UTF-8 mark is skipped, or it would become part of the first section name or key.
    start = 3;
  } else if (got >= 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) ||
                          (mark[0] == 0xFE && mark[1] == 0xFF))) {
    return kIniErrBadEncoding;
  }
  // Goes back over the probe bytes: to offset 0, or to 3 past a UTF-8 mark.
  const int seek = fseek(stream, start, SEEK_SET);
  if (seek < 0) return seek;
  LineFileContext* context = static_cast<LineFileContext*>(malloc(sizeof(LineFileContext)));
  if (context == nullptr) return kIniErrNoMemory;
  LineFileInit(context, stream);
  const int result = IniParse(ini, IniLineFileInputFunction, context);
  free(context);
  return result;
}

int IniParse(IniHandle ini, IniInputFn input, void* context) {
  if (ini == nullptr || input == nullptr) return kIniErrInvalidArgument;
  // Old contents go before anything is read, so a parse that fails does not bring them back. What
  // it stored before failing stays in the handle.
  freeSections(ini);
  ini->firstBadLine = -1;

  uint32_t size = kInitialBufferSize;
  // line, section name, key, value: always the same size, so that any part
  // of a line fits in each
  char* buffers[4] = {nullptr, nullptr, nullptr, nullptr};
  int result = kIniOk;
  for (char*& buffer : buffers) {
    buffer = static_cast<char*>(malloc(size));
    // The loop still goes on to the other buffers; the reading loop below is then skipped, and all
    // four are freed at the end.
    if (buffer == nullptr) result = kIniErrNoMemory;
  }
  IniSection* current = nullptr;
  while (result == kIniOk) {
    char* line = buffers[0];
    // Lets the test after the loop tell an empty read from a last line without terminator.
    line[0] = 0;
    uint32_t used = 0;
    int32_t eof = 0;
    int32_t gotLine = 0;
    int32_t lineNumber = 0;
    for (;;) {
      // The reader gets what is left of the buffer less one byte for the terminator. At first that
      // is 255; a part that fills it doubles the buffers to 512, and the next call offers 256
      // more.
      result = input(context, line + used, size - 1 - used, &eof, &gotLine, &lineNumber);
      if (result < 0 || eof != 0 || gotLine != 0) break;
      used += static_cast<uint32_t>(strlen(line + used));
      if (used < size - 1) continue;
      // Doubling beyond this would wrap the 32-bit size.
      if (size > UINT32_MAX / 2) {
        result = kIniErrNoMemory;
        break;
      }
      const uint32_t newSize = size * 2;
      // Each grown pointer is stored at once, so after a failure halfway all four are still valid
      // to free. size changes only once all of them have grown.
      for (char*& buffer : buffers) {
        char* grown = static_cast<char*>(realloc(buffer, newSize));
        if (grown == nullptr) {
          result = kIniErrNoMemory;
          break;
        }
        buffer = grown;
      }
      if (result < 0) break;
      size = newSize;
      // realloc may have moved the line buffer.
      line = buffers[0];
    }
    if (result < 0) break;
    // A reader may report the end of the stream together with a last,
    // unterminated part of a line: it is still a line.
    if (gotLine != 0 || line[0] != 0) {
      result = parseLine(ini, &current, line, lineNumber, buffers[1], buffers[2], buffers[3]);
    }
    if (eof != 0) break;
  }
  if (result == kIniOk) {
    // Joining waits until all lines are stored, because a section reopened further down can still
    // gain continuation entries.
    IniSection* section = nullptr;
    for (int32_t pos = 1; ListMemGet(&ini->sections, pos, &section) != 0 && result == kIniOk;
         ++pos) {
      result = joinContinuations(section);
    }
  }
  for (char* buffer : buffers) free(buffer);
  return result;
}

// Returns 1 when found, else 0 with *value untouched. The string belongs to the handle: it must
// not be freed, and it ends with the next parse or IniFree.
int IniGetString(IniHandle ini, const char* section, const char* key, const char** value) {
  if (ini == nullptr || key == nullptr || value == nullptr) return 0;
  IniEntry* entry = IniFindEntry(IniFindSection(ini, section), ini->caseSensitive, key);
  if (entry == nullptr) return 0;
  *value = entry->value;
  return 1;
}

int IniGetUnsigned(IniHandle ini, const char* section, const char* key, uint32_t* value) {
  const char* text = nullptr;
  // A missing and a blank value both give 0, so that the caller can keep its default; *value is
  // written only on success.
  if (IniGetString(ini, section, key, &text) == 0 || allBlank(text)) return 0;
  const char* p = skipBlanks(text);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!isDigit(*p)) return kIniErrNotUnsigned;
  uint32_t number = 0;
  for (; isDigit(*p); ++p) {
    const uint32_t digit = static_cast<uint32_t>(*p - '0');
    // Tests before multiplying. At 429496729 the digit 5 is accepted and gives 4294967295; for the
    // digit 6 the limit drops to 429496728 and the number is refused.
    if (number > (UINT32_MAX - digit) / 10) return kIniErrNotUnsigned;
    number = number * 10 + digit;
  }
  // Blanks may follow the digits, nothing else: "12 " is 12 and "12a" is an error. A minus sign is
  // refused even before 0, but only after the digits were read.
  if (*skipBlanks(p) != 0 || negative) return kIniErrNotUnsigned;
  if (value != nullptr) *value = number;
  return 1;
}

int IniGetBool(IniHandle ini, const char* section, const char* key, uint32_t* value) {
  const char* text = nullptr;
  if (IniGetString(ini, section, key, &text) == 0 || allBlank(text)) return 0;
  uint32_t result = 0;
  // True and False are the only words accepted, in any case and with blanks around them; "1" or
  // "yes" gives kIniErrNotBool.
  if (IniCompareNoCase(text, "True") == 0) {
    result = 1;
  } else if (IniCompareNoCase(text, "False") != 0) {
    return kIniErrNotBool;
  }
  if (value != nullptr) *value = result;
  return 1;
}

int IniSectionExists(IniHandle ini, const char* section) {
  return IniFindSection(ini, section) != nullptr ? 1 : 0;
}

int IniEntryExists(IniHandle ini, const char* section, const char* key) {
  // Checked here because ini->caseSensitive is read below, before IniFindEntry could reject
  // anything.
  if (ini == nullptr) return 0;
  return IniFindEntry(IniFindSection(ini, section), ini->caseSensitive, key) != nullptr ? 1 : 0;
}

IniSection* IniFindSection(IniHandle ini, const char* name) {
  if (ini == nullptr || name == nullptr) return nullptr;
  const ListMemCompareFn compare = sectionCompare(ini->caseSensitive);
  // Repeated lookups in one section skip the search. The address of the field is passed because
  // the compare functions expect a pointer to a list slot, which holds a section pointer.
  if (ini->currentSection != nullptr && compare(name, &ini->currentSection) == 0) {
    return ini->currentSection;
  }
  IniSection* section = findSectionInList(ini, name);
  // A failed search leaves the remembered section in place.
  if (section != nullptr) ini->currentSection = section;
  return section;
}

// A null section gives null, so the result of IniFindSection can be passed in unchecked.
IniEntry* IniFindEntry(IniSection* section, uint32_t caseSensitive, const char* name) {
  if (section == nullptr || name == nullptr) return nullptr;
  const int32_t pos = ListMemFind(&section->entries, -1, name, entryCompare(caseSensitive));
  IniEntry* entry = nullptr;
  if (pos == 0 || ListMemGet(&section->entries, pos, &entry) == 0) return nullptr;
  return entry;
}

// element is the address of a list slot, hence the extra dereference. A null on either side counts
// as different.
int IniCompareSectionToName(const void* name, const void* element) {
  const IniSection* section = *static_cast<IniSection* const*>(element);
  if (name == nullptr || section == nullptr || section->name == nullptr) return 1;
  return strcmp(static_cast<const char*>(name), section->name);
}

int IniCompareISectionToName(const void* name, const void* element) {
  const IniSection* section = *static_cast<IniSection* const*>(element);
  return IniCompareNoCase(static_cast<const char*>(name),
                          section != nullptr ? section->name : nullptr);
}

int IniCompareEntryToName(const void* name, const void* element) {
  const IniEntry* entry = *static_cast<IniEntry* const*>(element);
  if (name == nullptr || entry == nullptr || entry->name == nullptr) return 1;
  return strcmp(static_cast<const char*>(name), entry->name);
}

int IniCompareIEntryToName(const void* name, const void* element) {
  const IniEntry* entry = *static_cast<IniEntry* const*>(element);
  return IniCompareNoCase(static_cast<const char*>(name),
                          entry != nullptr ? entry->name : nullptr);
}

// Ignores case and the blanks at both ends, but not those inside. Null equals null and sorts
// before any string.
int IniCompareNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) {
    if (a == b) return 0;
    return a == nullptr ? -1 : 1;
  }
  a = skipBlanks(a);
  b = skipBlanks(b);
  for (; *a != 0 && *b != 0; ++a, ++b) {
    // toupper needs a value in the unsigned char range; a negative char would be undefined
    // behaviour.
    const int ua = toupper(static_cast<unsigned char>(*a));
    const int ub = toupper(static_cast<unsigned char>(*b));
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  if (*a == 0 && *b == 0) return 0;
  // One string has ended: they are equal if the other holds nothing but blanks from here on. "abc"
  // equals "abc  ", while "ab" against "abc" gives -1.
  if (*a == 0) return allBlank(b) ? 0 : -1;
  return allBlank(a) ? 0 : 1;
}

}  // extern "C"

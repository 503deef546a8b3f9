// Procedural INI-file reader: reads an 8-bit INI file into memory and answers
// typed lookups. Functions on a handle with integer status results; nothing
// here throws. Callers normally use only the functions; the object's fields
// may be set between IniCreate and a read to choose other parse options.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "inifile/LineFile.h"
#include "inifile/ListMem.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kIniOk = 0,
  kIniErrBadEncoding = -3,   /* UTF-16 or UTF-32 byte-order mark */
  kIniErrNoMemory = -12,
  kIniErrInvalidArgument = -22,
  kIniErrOpen = -5001,
  kIniErrRead = -5002,
  kIniErrNotUnsigned = -5022,
  kIniErrNotBool = -5024
};

/* Parse options (bits of IniObject::flags). */
enum {
  kIniOptionEmptyValues = 1,  /* "key =" stores an empty value */
  kIniOptionDoubleQuotes = 2, /* "value" loses its double quotes */
  kIniOptionSingleQuotes = 4, /* 'value' loses its apostrophes */
  kIniOptionColonAndNullSection = 8 /* ':' separates; entries before any
                                       header go into section "(null)" */
};

typedef struct IniEntry {
  char* name;
  char* value;
  int32_t line;
  int32_t quoteChar; /* '"', '\'' or 0 */
} IniEntry;

typedef struct IniSection {
  char* name;
  ListMem entries; /* IniEntry* in file order */
  int32_t line;    /* header that opened or last reopened it; -1: implicit */
} IniSection;

typedef struct IniObject {
  ListMem sections;           /* IniSection* in file order */
  IniSection* currentSection; /* last hit of IniFindSection */
  uint32_t mergeDuplicates;   /* 1: repeated sections and keys merge */
  uint32_t caseSensitive;     /* 0: names compare with IniCompareNoCase */
  uint32_t flags;             /* kIniOption... bits; 2 by default */
  int32_t firstBadLine;       /* first malformed line, -1 when none */
} IniObject;

typedef IniObject* IniHandle;

/* Delivers the next line; same contract as IniLineFileInputFunction. */
typedef int (*IniInputFn)(void* context, char* out, uint32_t max, int32_t* eof,
                          int32_t* gotLine, int32_t* lineNumber);

/* reserved must be 0. Null when it is not, or when memory runs out. */
IniHandle IniCreate(uint32_t reserved);
void IniFree(IniHandle ini);

int IniReadFile(IniHandle ini, const char* path);
int IniReadStream(IniHandle ini, FILE* stream);
int IniParse(IniHandle ini, IniInputFn input, void* context);

/* 1 found (value owned by the object), 0 not found. */
int IniGetString(IniHandle ini, const char* section, const char* key, const char** value);
/* 1 and *value set; 0 absent or blank; -5022 not an unsigned decimal. */
int IniGetUnsigned(IniHandle ini, const char* section, const char* key, uint32_t* value);
/* 1 and *value = 1 ("True") or 0 ("False"); 0 absent or blank; -5024. */
int IniGetBool(IniHandle ini, const char* section, const char* key, uint32_t* value);

int IniSectionExists(IniHandle ini, const char* section);
int IniEntryExists(IniHandle ini, const char* section, const char* key);
IniSection* IniFindSection(IniHandle ini, const char* name);
IniEntry* IniFindEntry(IniSection* section, uint32_t caseSensitive, const char* name);

/* ListMem comparisons: name against the IniSection* or IniEntry* that
   element points at. 0 when equal. */
int IniCompareSectionToName(const void* name, const void* element);
int IniCompareISectionToName(const void* name, const void* element);
int IniCompareEntryToName(const void* name, const void* element);
int IniCompareIEntryToName(const void* name, const void* element);

/* Case-insensitive compare that ignores leading and trailing blanks; -1, 0
   or 1. Null equals null and is less than anything else. */
int IniCompareNoCase(const char* a, const char* b);

#ifdef __cplusplus
}
#endif

// Line reader of the INI reader: delivers a stream's lines one by one,
// treating LF, CR, CR LF, LF CR and NUL as line ends.
#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kLineFileBufferSize = 2084 };

/* Reads up to size bytes into buffer; *got = bytes read. 0 or -5002. */
typedef int (*LineFileReadFn)(FILE* file, uint32_t size, uint32_t* got, void* buffer);

typedef struct LineFileContext {
  FILE* file;
  LineFileReadFn read;
  unsigned char buffer[kLineFileBufferSize];
  uint32_t bytesLeft;
  uint32_t cursor;
  int32_t linesDelivered;
  uint32_t bytesRead;
  int32_t lastLineEnd; /* the byte that ended the previous line, or 0 */
  int32_t lineOpen;    /* the previous call stopped inside a line */
} LineFileContext;

int LineFileReadFromFile(FILE* file, uint32_t size, uint32_t* got, void* buffer);

/* Sets up a context over file that reads through LineFileReadFromFile. */
void LineFileInit(LineFileContext* context, FILE* file);

/* Input function for IniParse; context is a LineFileContext*. Writes at most
   max characters and a NUL to out. *gotLine = 1 when a line is complete,
   *eof = 1 when the stream has no more lines; both 0 when the line is longer
   than max: the next call continues it. */
int IniLineFileInputFunction(void* context, char* out, uint32_t max, int32_t* eof,
                             int32_t* gotLine, int32_t* lineNumber);

#ifdef __cplusplus
}
#endif

#include "inifile/LineFile.h"

#include <string.h>

namespace {

bool isLineEnd(unsigned char c) { return c == '\n' || c == '\r' || c == 0; }

}  // namespace

extern "C" {

int LineFileReadFromFile(FILE* file, uint32_t size, uint32_t* got, void* buffer) {
  *got = static_cast<uint32_t>(fread(buffer, 1, size, file));
  return ferror(file) ? -5002 : 0;
}

void LineFileInit(LineFileContext* context, FILE* file) {
  memset(context, 0, sizeof(*context));
  context->file = file;
  context->read = LineFileReadFromFile;
}

int IniLineFileInputFunction(void* ctx, char* out, uint32_t max, int32_t* eof,
                             int32_t* gotLine, int32_t* lineNumber) {
  LineFileContext* context = static_cast<LineFileContext*>(ctx);
  *eof = 0;
  *gotLine = 0;
  uint32_t count = 0;
  int result = 0;
  // The second half of a CR LF or LF CR pair can only be the byte right
  // after a line end; a call that continues a long line never skips.
  bool mayBePairHalf = context->lineOpen == 0 &&
                       (context->lastLineEnd == '\r' || context->lastLineEnd == '\n');
  while (*eof == 0 && *gotLine == 0 && count < max) {
    if (context->bytesLeft == 0) {
      uint32_t got = 0;
      result = context->read(context->file, kLineFileBufferSize, &got, context->buffer);
      if (result < 0) break;
      if (got > kLineFileBufferSize) got = kLineFileBufferSize;
      context->bytesLeft = got;
      context->cursor = 0;
      context->bytesRead += got;
      if (got == 0) {
        // A last line without a line end is still a line, also when an
        // earlier call already delivered its first part.
        if (count == 0 && context->lineOpen == 0) {
          *eof = 1;
        } else {
          *gotLine = 1;
          context->lastLineEnd = 0;
        }
        break;
      }
    }
    const unsigned char c = context->buffer[context->cursor];
    context->cursor += 1;
    context->bytesLeft -= 1;
    if (isLineEnd(c)) {
      if (mayBePairHalf && (c == '\r' || c == '\n') && c != context->lastLineEnd) {
        mayBePairHalf = false;
        continue;
      }
      context->lastLineEnd = c;
      *gotLine = 1;
      break;
    }
    mayBePairHalf = false;
    out[count] = static_cast<char>(c);
    count += 1;
  }
  out[count] = 0;
  if (result < 0) return result;
  if (*gotLine != 0) {
    context->linesDelivered += 1;
    context->lineOpen = 0;
  } else if (*eof == 0 && count > 0) {
    context->lineOpen = 1;
  }
  if (lineNumber != nullptr) *lineNumber = context->linesDelivered;
  return 0;
}

}  // extern "C"

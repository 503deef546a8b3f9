// Reports of exceptions that a catch-all handler swallowed: the description
// goes out as a release assertion, and the caller gets a result code.
#pragma once

#include <exception>

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace exception {

// Size of a report's buffer; the report is cut to one less.
const u32 kUnexpectedExceptionReportSize = 1024;

// Logs the description of e (null reads as an exception without text) as a
// release assertion from file and line, and returns ExceptionToCode(e).
// Never throws.
u32 ReportUnexpectedException(const std::exception* e, const char* file, u32 line);

// The report's text, formatted at once into buffer (cut to size - 1
// characters); returns its length.
u32 FormatUnexpectedException(const std::exception* e, char* buffer, u32 size);

// text, or "???" for a null pointer.
const char* TextOrUnknown(const char* text);

}  // namespace exception
}  // namespace vok
}  // namespace qo

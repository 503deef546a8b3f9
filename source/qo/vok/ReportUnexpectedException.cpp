/*
 * Turns a caught exception into a text report and a result code. The report is formatted into a
 * fixed buffer on the stack, with no allocation here, then sent out as a release assertion under
 * the caller's file and line.
 */
#include "qo/vok/ReportUnexpectedException.h"

#include <cstdio>
#include <cstring>

#include "qo/vok/Exception.h"
#include "qo/vok/ExceptionToCode.h"
#include "qo/vok/osdep/OutputReleaseAssertion.h"

namespace qo {
namespace vok {
namespace exception {

const char* TextOrUnknown(const char* text) { return text != nullptr ? text : "???"; }

u32 FormatUnexpectedException(const std::exception* e, char* buffer, u32 size) {
  if (buffer == nullptr || size == 0) return 0;
  int n;
  const Exception* ours = dynamic_cast<const Exception*>(e);
  if (ours != nullptr) {
    n = std::snprintf(buffer, size,
                      "\n        Unexpected qo::vok::exception caught \n"
                      "        Thrown From File: %s\n"
                      "        Thrown From Line:%lu\n\n"
                      "        Description: %s\n",
                      TextOrUnknown(ours->getFile()), static_cast<unsigned long>(ours->getLine()),
                      TextOrUnknown(ours->what()));
  } else {
    n = std::snprintf(buffer, size,
                      "\n        Unexpected std::exception caught \n"
                      "        Description: %s\n",
                      TextOrUnknown(e != nullptr ? e->what() : nullptr));
  }
  // A formatting error leaves an empty string, so the buffer is terminated in this case too.
  if (n < 0) {
    buffer[0] = 0;
    return 0;
  }
  // snprintf returns the length the full text needed, not what it wrote: with size 1024, a result
  // of 1500 means 1023 characters are stored.
  return static_cast<u32>(n) < size ? static_cast<u32>(n) : size - 1;
}

u32 ReportUnexpectedException(const std::exception* e, const char* file, u32 line) {
  char report[kUnexpectedExceptionReportSize];
  FormatUnexpectedException(e, report, sizeof report);
  osdep::OutputReleaseAssertion("false", report, file, static_cast<int>(line));
  return ExceptionToCode(e);
}

}  // namespace exception
}  // namespace vok
}  // namespace qo

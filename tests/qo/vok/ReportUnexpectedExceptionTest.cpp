#include "qo/vok/ReportUnexpectedException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "qo/vok/Exception.h"
#include "testing/CapturedLog.h"

namespace qo {
namespace vok {
namespace exception {
namespace {

using testing_support::CapturedLog;

// An exception whose what() has no text at all.
class Textless : public std::exception {
 public:
  const char* what() const noexcept override { return nullptr; }
};

class TextlessOurs : public Exception {
 public:
  TextlessOurs() : Exception(nullptr, 0) {}
  const char* what() const noexcept override { return nullptr; }
};

const char* const kStdHead = "\n        Unexpected std::exception caught \n        Description: ";

// Builds the expected report for the library's own exceptions. The spacing and line breaks are
// compared exactly, so a change to the report's format has to be made here too.
std::string Ours(const char* file, unsigned line, const char* what) {
  return std::string("\n        Unexpected qo::vok::exception caught \n        Thrown From File: ") +
         file + "\n        Thrown From Line:" + std::to_string(line) +
         "\n\n        Description: " + what + "\n";
}

TEST(ReportUnexpectedException, ReportsAndCodes) {
  const Timeout timeout("qo/vok/Somewhere", 77);
  const std::bad_alloc noMemory;
  const std::length_error tooLong("too long");
  const Textless textless;
  const TextlessOurs textlessOurs;
  // The code depends on the kind of exception: Timeout gives its own code, bad_alloc gives 2, and
  // other standard exceptions give 0x80004005. A null pointer is reported like a standard
  // exception without text.
  struct Case {
    const std::exception* e;
    std::string report;
    u32 code;
  } cases[] = {
      {&timeout, Ours("qo/vok/Somewhere", 77, timeout.what()), 0x8ABC7003u},
      {&noMemory, std::string(kStdHead) + noMemory.what() + "\n", 2u},
      {&tooLong, std::string(kStdHead) + "too long\n", 0x80004005u},
      {&textless, std::string(kStdHead) + "???\n", 0x80004005u},
      {&textlessOurs, Ours("???", 0, "???"), 0xFFFFFFFFu},
      {nullptr, std::string(kStdHead) + "???\n", 0x80004005u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    {
      CapturedLog log(true);
      EXPECT_EQ(ReportUnexpectedException(c.e, "qo/vok/Caller", 42), c.code);
      EXPECT_EQ(log.lines(), std::vector<std::string>{"qo/vok/Caller(42): Release Assertion failed: " +
                                                      c.report + "\a\n"});
    }
    {
      // Switched off: nothing logged, the code all the same.
      CapturedLog log(false);
      EXPECT_EQ(ReportUnexpectedException(c.e, "qo/vok/Caller", 42), c.code);
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST(ReportUnexpectedException, LongDescriptionIsCut) {
  const std::string what(2000, 'w');
  const std::runtime_error e(what);
  char report[kUnexpectedExceptionReportSize];
  // The result leaves out the terminating null, as the equal strlen shows. The heading is still
  // whole, so the cut falls within the description.
  EXPECT_EQ(FormatUnexpectedException(&e, report, sizeof report), 1023u);
  EXPECT_EQ(std::strlen(report), 1023u);
  EXPECT_EQ(std::string(report, std::strlen(kStdHead)), kStdHead);
}

TEST(ReportUnexpectedException, TextOrUnknown) {
  EXPECT_STREQ(TextOrUnknown(nullptr), "???");
  // Only a null pointer is replaced; an empty text stays empty.
  EXPECT_STREQ(TextOrUnknown(""), "");
  EXPECT_STREQ(TextOrUnknown("x"), "x");
}

}  // namespace
}  // namespace exception
}  // namespace vok
}  // namespace qo

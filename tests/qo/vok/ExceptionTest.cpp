/*
 * Checks the exception classes: the code and text each one answers, the throw site it carries and
 * how it is caught. Throw builds the object from a file, a line and any further arguments, or from
 * kNoSite when no site is to be recorded. One table covers the common behaviour; the later tests
 * take up base classes, missing sites, ownership of the message and the COM error's own text.
 */
#include "qo/vok/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace exception {
namespace {

// One row of the table: thrower throws a single exception, and the other fields are what it must
// answer.
struct Case {
  const char* name;
  std::function<void()> thrower;
  u32 code;
  const char* what;
};

TEST(Exception, ClassesAnswerTheirCodesTextsAndThrowSites) {
  // A class with a message answers the same code as its plain form and adds the message after a
  // colon, as OutOfRange2 does. COMError is different: its code is the one passed in, while what()
  // stays fixed.
  const Case cases[] = {
      {"Exception", [] { Throw<Exception>("f", 1); }, 0xFFFFFFFFu, "unspecified exception"},
      {"OutOfRange", [] { Throw<OutOfRange>("f", 1); }, 0x8ABC7007u, "Out of range"},
      {"OutOfRange2", [] { Throw<OutOfRange2>("f", 1, "String offset out of range"); },
       0x8ABC7007u, "Out of range: String offset out of range"},
      {"DeserializationError", [] { Throw<DeserializationError>("f", 1); }, 0x8ABC7014u,
       "Failed to deserialize"},
      {"BufferOverflow", [] { Throw<BufferOverflow>("f", 1); }, 0x8ABC7017u, "Buffer overflowed"},
      {"Timeout", [] { Throw<Timeout>("f", 1); }, 0x8ABC7003u, "Operation timed out"},
      {"AccessDenied", [] { Throw<AccessDenied>("f", 1, "/c/x"); }, 0x8ABC7019u,
       "Access denied: /c/x"},
      {"InvalidArgument", [] { Throw<InvalidArgument>("f", 1); }, 0x8ABC700Fu,
       "Invalid argument(s)"},
      {"InvalidArgument2", [] { Throw<InvalidArgument2>("f", 1, "size"); }, 0x8ABC700Fu,
       "Invalid argument(s): size"},
      {"ObjectAlreadyExists", [] { Throw<ObjectAlreadyExists>("f", 1); }, 0x8ABC7009u,
       "Object already exists"},
      {"FileAlreadyExists", [] { Throw<FileAlreadyExists>("f", 1); }, 0x8ABC701Bu,
       "File already exists"},
      {"NotImplemented", [] { Throw<NotImplemented>("f", 1); }, 0x80004001u, "Not implemented"},
      {"BadGuidString", [] { Throw<BadGuidString>("f", 1); }, 0x8ABC7032u,
       "Badly formatted Guid string."},
      {"InvalidSequence", [] { Throw<InvalidSequence>("f", 1); }, 0x8ABC7030u,
       "Invalid UTF8 encoding sequence"},
      {"InvalidOperation", [] { Throw<InvalidOperation>("f", 1); }, 0x8ABC700Eu,
       "Invalid operation"},
      {"InvalidOperation2", [] { Throw<InvalidOperation2>("f", 1, "closed"); }, 0x8ABC700Eu,
       "Invalid operation: closed"},
      {"UnableToConvert", [] { Throw<UnableToConvert>("f", 1); }, 0x8ABC7034u,
       "Unable to convert."},
      {"COMError", [] { Throw<COMError>("f", 1, static_cast<i32>(0x80070057u)); }, 0x80070057u,
       "COM error"},
      {"NotFound", [] { Throw<NotFound>("f", 1); }, 0x8ABC700Au, "Not found"},
      {"NotFound2", [] { Throw<NotFound2>("f", 1, "key"); }, 0x8ABC700Au, "Not found: key"},
      {"MultipleRegistration", [] { Throw<MultipleRegistration>("f", 1); }, 0x8ABC700Cu,
       "Client attempted to call a registration function more than once"},
      {"UnregisteredLibrary", [] { Throw<UnregisteredLibrary>("f", 1); }, 0x8ABC7002u,
       "Client attempted to call a function on an unregistered library"},
      {"InvalidLocale", [] { Throw<InvalidLocale>("f", 1); }, 0x8ABC7024u, "Invalid locale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.thrower();
      // Reached only if nothing was thrown. The failure is recorded without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "did not throw";
    } catch (const Exception& e) {
      // Read through a reference to the base class, so these answers must come from the thrown
      // object itself and not from a sliced copy.
      EXPECT_EQ(e.getErrorCode(), c.code);
      EXPECT_STREQ(e.what(), c.what);
      EXPECT_STREQ(e.getFile(), "f");
      EXPECT_EQ(e.getLine(), 1u);
    }
  }
}

TEST(Exception, MessageClassesAreCaughtAsTheirBase) {
  // Handlers written for the plain class also catch the form with a message, so adding a message
  // to a throw does not change who handles it.
  EXPECT_THROW(Throw<OutOfRange2>("f", 1, "String offset out of range"), OutOfRange);
  EXPECT_THROW(Throw<InvalidArgument2>("f", 1, "x"), InvalidArgument);
  EXPECT_THROW(Throw<InvalidOperation2>("f", 1, "x"), InvalidOperation);
  EXPECT_THROW(Throw<NotFound2>("f", 1, "x"), NotFound);
  EXPECT_THROW(Throw<Timeout>("f", 1), std::exception);
}

TEST(Exception, WithoutThrowSiteRecordsNone) {
  const Exception base;
  EXPECT_EQ(base.getFile(), nullptr);
  EXPECT_EQ(base.getLine(), 0u);
  const InvalidOperation2 op("state");
  EXPECT_EQ(op.getFile(), nullptr);
  EXPECT_EQ(op.getLine(), 0u);
  EXPECT_STREQ(op.what(), "Invalid operation: state");
}

// What records no site is thrown as given: the standard out-of-memory
// exception, or a plain text whose very pointer the catcher compares.
TEST(Exception, SiteLessThrowsGiveTheObjectItself) {
  EXPECT_THROW(Throw<std::bad_alloc>(kNoSite), std::bad_alloc);
  // A static array keeps its address after the throw, which lets the handler compare pointers.
  static const char kText[] = "Bad Guid String";
  try {
    Throw<const char*>(kNoSite, kText);
    ADD_FAILURE() << "did not throw";
  } catch (const char* text) {
    // Compares the addresses, not the characters: an equal text held elsewhere would fail.
    EXPECT_EQ(text, kText);
  }
}

TEST(Exception, CopiesOwnTheirMessage) {
  OutOfRange2* original = new OutOfRange2("f", 3, "abc");
  const OutOfRange2 copy(*original);
  // Deleted before the copy is read, so a copy that had only taken over the message pointer would
  // now refer to freed memory.
  delete original;
  EXPECT_STREQ(copy.what(), "Out of range: abc");
  EXPECT_EQ(copy.getLine(), 3u);
}

TEST(Exception, ComErrorKeepsCodeAndText) {
  const COMError e("f", 2, static_cast<i32>(0x80004005u), WString(u"failed"));
  // The code goes in and comes back as a signed number, so 0x80004005 is negative here; the cast
  // keeps both sides of the comparison the same type.
  EXPECT_EQ(e.getCode(), static_cast<i32>(0x80004005u));
  // The text was given in lower case, so this holds only if the difference in case is lost on the
  // way or ignored by the comparison.
  EXPECT_EQ(e.getText(), WString(u"FAILED"));
}

}  // namespace
}  // namespace exception
}  // namespace vok
}  // namespace qo

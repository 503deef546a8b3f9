/*
 * Supplies the texts, result codes and destructors of the foundation's exception classes, mostly
 * through two macros: one for classes with a fixed text and code, one for classes that build a
 * message from a prefix and the caller's text. The message classes ending in 2 define no code and
 * inherit that of their base, so a handler for the base catches both forms and reads the same
 * code. The end of the code instantiates the Throw forms that other code links against without
 * seeing the class definitions.
 */
#include "qo/vok/Exception.h"

namespace qo {
namespace vok {
namespace exception {

Exception::~Exception() = default;
const char* Exception::what() const noexcept { return "unspecified exception"; }
// The answer for a class that does not override getErrorCode().
u32 Exception::getErrorCode() const { return 0xFFFFFFFFu; }

// The text is a literal, so what() allocates nothing and the pointer outlives the exception
// object. In the message classes below, what() points into message_ and is valid only while the
// exception object lives.
#define QO_VOK_SIMPLE_EXCEPTION_BODY(Name, text, code)            \
  Name::~Name() = default;                                         \
  const char* Name::what() const noexcept { return text; }         \
  u32 Name::getErrorCode() const { return code; }

QO_VOK_SIMPLE_EXCEPTION_BODY(OutOfRange, "Out of range", 0x8ABC7007u)
QO_VOK_SIMPLE_EXCEPTION_BODY(DeserializationError, "Failed to deserialize", 0x8ABC7014u)
QO_VOK_SIMPLE_EXCEPTION_BODY(BufferOverflow, "Buffer overflowed", 0x8ABC7017u)
QO_VOK_SIMPLE_EXCEPTION_BODY(Timeout, "Operation timed out", 0x8ABC7003u)
QO_VOK_SIMPLE_EXCEPTION_BODY(InvalidArgument, "Invalid argument(s)", 0x8ABC700Fu)
QO_VOK_SIMPLE_EXCEPTION_BODY(ObjectAlreadyExists, "Object already exists", 0x8ABC7009u)
QO_VOK_SIMPLE_EXCEPTION_BODY(FileAlreadyExists, "File already exists", 0x8ABC701Bu)
QO_VOK_SIMPLE_EXCEPTION_BODY(NotImplemented, "Not implemented", 0x80004001u)
QO_VOK_SIMPLE_EXCEPTION_BODY(BadGuidString, "Badly formatted Guid string.", 0x8ABC7032u)
QO_VOK_SIMPLE_EXCEPTION_BODY(InvalidSequence, "Invalid UTF8 encoding sequence", 0x8ABC7030u)
QO_VOK_SIMPLE_EXCEPTION_BODY(InvalidOperation, "Invalid operation", 0x8ABC700Eu)
QO_VOK_SIMPLE_EXCEPTION_BODY(UnableToConvert, "Unable to convert.", 0x8ABC7034u)
QO_VOK_SIMPLE_EXCEPTION_BODY(NotFound, "Not found", 0x8ABC700Au)
QO_VOK_SIMPLE_EXCEPTION_BODY(MultipleRegistration,
                             "Client attempted to call a registration function more than once",
                             0x8ABC700Cu)
QO_VOK_SIMPLE_EXCEPTION_BODY(UnregisteredLibrary,
                             "Client attempted to call a function on an unregistered library",
                             0x8ABC7002u)
QO_VOK_SIMPLE_EXCEPTION_BODY(InvalidLocale, "Invalid locale", 0x8ABC7024u)
// Only ever caught: a cancelled operation is E_ABORT, a failed service E_FAIL.
QO_VOK_SIMPLE_EXCEPTION_BODY(Cancelled, "Operation cancelled", 0x80004004u)
QO_VOK_SIMPLE_EXCEPTION_BODY(ServiceFailure, "Service failure", 0x80004005u)

#undef QO_VOK_SIMPLE_EXCEPTION_BODY

#define QO_VOK_MESSAGE_EXCEPTION_BODY(Name, Base, prefix)                           \
  Name::Name(const NString& text) : Base(nullptr, 0), message_(NString(prefix) + text) {} \
  Name::Name(const char* file, u32 line, const NString& text)                       \
      : Base(file, line), message_(NString(prefix) + text) {}                       \
  Name::~Name() = default;                                                          \
  const char* Name::what() const noexcept { return message_.c_str(); }

QO_VOK_MESSAGE_EXCEPTION_BODY(OutOfRange2, OutOfRange, "Out of range: ")
QO_VOK_MESSAGE_EXCEPTION_BODY(InvalidArgument2, InvalidArgument, "Invalid argument(s): ")
QO_VOK_MESSAGE_EXCEPTION_BODY(InvalidOperation2, InvalidOperation, "Invalid operation: ")
QO_VOK_MESSAGE_EXCEPTION_BODY(NotFound2, NotFound, "Not found: ")
QO_VOK_MESSAGE_EXCEPTION_BODY(AccessDenied, Exception, "Access denied: ")

#undef QO_VOK_MESSAGE_EXCEPTION_BODY

u32 AccessDenied::getErrorCode() const { return 0x8ABC7019u; }

// The text is kept apart from what(), which stays a fixed string; a handler that wants the text
// must call getText().
COMError::COMError(const char* file, u32 line, i32 code, const WString& text)
    : Exception(file, line), code_(code), text_(text) {}
COMError::~COMError() = default;
const char* COMError::what() const noexcept { return "COM error"; }
// The cast keeps the bit pattern: code -2147467259 is reported as 0x80004005.
u32 COMError::getErrorCode() const { return static_cast<u32>(code_); }

// The forms that header-only code throws without seeing the classes.
template void Throw<OutOfRange>(const char*, u32);
// The argument type is part of the instantiated function's identity. Throw takes its arguments by
// value, so a string literal deduces const char* and matches this form; a call with another type,
// such as an NString, needs an instantiation of its own.
template void Throw<OutOfRange2, const char*>(const char*, u32, const char*);
template void Throw<InvalidArgument>(const char*, u32);
template void Throw<InvalidArgument2, const char*>(const char*, u32, const char*);

}  // namespace exception
}  // namespace vok
}  // namespace qo

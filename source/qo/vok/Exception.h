// The foundation's exceptions. Each records the source file and line of its
// throw site and answers a fixed text or a stored message through what(), and
// a 32-bit result code through getErrorCode(). Throw them with
// qo::vok::exception::Throw<E>(file, line, ...) (declared in "qo/vok/Throw.h").
// Out of memory is std::bad_alloc, never one of these.
#pragma once

#include <exception>

#include "qo/vok/StringBase.h"
#include "qo/vok/Throw.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace exception {

class Exception : public std::exception {
 public:
  explicit Exception(const char* file = nullptr, u32 line = 0) : line_(line), file_(file) {}
  ~Exception() override;

  const char* what() const noexcept override;
  virtual u32 getErrorCode() const;

  // The throw site: null and 0 when none was given.
  const char* getFile() const { return file_; }
  u32 getLine() const { return line_; }

 private:
  u32 line_;
  const char* file_;
};

// A class with a fixed text and code.
#define QO_VOK_SIMPLE_EXCEPTION(Name, Base)                                     \
  class Name : public Base {                                                    \
   public:                                                                      \
    explicit Name(const char* file = nullptr, u32 line = 0) : Base(file, line) {} \
    ~Name() override;                                                           \
    const char* what() const noexcept override;                                 \
    u32 getErrorCode() const override;                                          \
  }

// A class whose message is a fixed prefix followed by the caller's text.
#define QO_VOK_MESSAGE_EXCEPTION(Name, Base)                                    \
  class Name : public Base {                                                    \
   public:                                                                      \
    explicit Name(const NString& text);                                         \
    Name(const char* file, u32 line, const NString& text);                      \
    ~Name() override;                                                           \
    const char* what() const noexcept override;                                 \
                                                                                \
   private:                                                                     \
    NString message_;                                                           \
  }

QO_VOK_SIMPLE_EXCEPTION(OutOfRange, Exception);
QO_VOK_MESSAGE_EXCEPTION(OutOfRange2, OutOfRange);
QO_VOK_SIMPLE_EXCEPTION(DeserializationError, Exception);
QO_VOK_SIMPLE_EXCEPTION(BufferOverflow, Exception);
QO_VOK_SIMPLE_EXCEPTION(Timeout, Exception);
QO_VOK_SIMPLE_EXCEPTION(InvalidArgument, Exception);
QO_VOK_MESSAGE_EXCEPTION(InvalidArgument2, InvalidArgument);
QO_VOK_SIMPLE_EXCEPTION(ObjectAlreadyExists, Exception);
QO_VOK_SIMPLE_EXCEPTION(FileAlreadyExists, Exception);
QO_VOK_SIMPLE_EXCEPTION(NotImplemented, Exception);
QO_VOK_SIMPLE_EXCEPTION(BadGuidString, Exception);
QO_VOK_SIMPLE_EXCEPTION(InvalidSequence, Exception);
QO_VOK_SIMPLE_EXCEPTION(InvalidOperation, Exception);
QO_VOK_MESSAGE_EXCEPTION(InvalidOperation2, InvalidOperation);
QO_VOK_SIMPLE_EXCEPTION(UnableToConvert, Exception);
QO_VOK_SIMPLE_EXCEPTION(NotFound, Exception);
QO_VOK_MESSAGE_EXCEPTION(NotFound2, NotFound);
QO_VOK_SIMPLE_EXCEPTION(MultipleRegistration, Exception);
QO_VOK_SIMPLE_EXCEPTION(UnregisteredLibrary, Exception);
QO_VOK_SIMPLE_EXCEPTION(InvalidLocale, Exception);
QO_VOK_SIMPLE_EXCEPTION(Cancelled, Exception);
QO_VOK_SIMPLE_EXCEPTION(ServiceFailure, Exception);

#undef QO_VOK_SIMPLE_EXCEPTION
#undef QO_VOK_MESSAGE_EXCEPTION

// The message is "Access denied: " followed by the path.
class AccessDenied : public Exception {
 public:
  explicit AccessDenied(const NString& path);
  AccessDenied(const char* file, u32 line, const NString& path);
  ~AccessDenied() override;
  const char* what() const noexcept override;
  u32 getErrorCode() const override;

 private:
  NString message_;
};

// A COM-style result code with an optional text; getErrorCode() is the code.
class COMError : public Exception {
 public:
  COMError(const char* file, u32 line, i32 code, const WString& text = WString());
  ~COMError() override;
  const char* what() const noexcept override;
  u32 getErrorCode() const override;
  i32 getCode() const { return code_; }
  const WString& getText() const { return text_; }

 private:
  i32 code_;
  WString text_;
};

template <class E, class... Args>
[[noreturn]] void Throw(const char* file, u32 line, Args... args) {
  throw E(file, line, args...);
}

}  // namespace exception
}  // namespace vok
}  // namespace qo

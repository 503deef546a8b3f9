// Streams an XML document into a byte sink element by element: the
// declaration, start tags with attributes, children indented by tabs, end
// tags. No tree is kept; only the order of calls is checked. Every value it
// writes can be read back by an XML parser: characters XML 1.0 cannot carry
// are refused rather than written.
#pragma once

#include <deque>

#include "qo/vok/OutputBuffer.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {

class XMLWriter {
 public:
  static constexpr const char* kFile = "qo/vok/XMLWriter";
  static constexpr u32 kLineAttributeOutOfPlace = 248;
  static constexpr u32 kLineUnwritableCharacter = 262;
  static constexpr u32 kLineAllClosed = 377;

  // Writes the declaration at once. out must outlive the writer.
  explicit XMLWriter(IOutputBuffer& out);
  // Writes nothing: elements still open stay unclosed.
  ~XMLWriter();

  XMLWriter(const XMLWriter&) = delete;
  XMLWriter& operator=(const XMLWriter&) = delete;

  // The name is written as given, without escaping or checks.
  void WriteStartElement(const char* name);

  // Only while a start tag is open (InvalidOperation2 otherwise). The value
  // ends at its length or first NUL; a value holding a C0 control other than
  // TAB, LF and CR, U+FFFE, U+FFFF or a surrogate unit is InvalidArgument2.
  // TAB, LF and CR go out as character references, which readers keep.
  // A failed call writes nothing.
  void WriteAttribute(const char* name, const WString& value);
  // The same for the units [begin, end), which need no string of their own.
  void WriteAttribute(const char* name, const WChar* begin, const WChar* end);
  // The value in the given base (2 to 36) as text.
  void WriteAttribute(const char* name, i32 value, u32 base);
  // Narrow values are UTF-8 and keep their bytes; a malformed sequence is
  // InvalidSequence.
  void WriteAttribute(const char* name, const char* value);

  // Closes the innermost element; InvalidOperation2 when none is open.
  void WriteEndElement();

 private:
  enum State { kNoStartTag = 0, kStartTagOpen = 1, kStartTagClosed = 2 };

  void write(const void* p, u32 n);
  void write(const char* text);
  void writeTabs(std::size_t count);
  void beginAttribute(const char* name);

  i32 state_;
  IOutputBuffer* out_;
  std::deque<NString> names_;
};

}  // namespace vok
}  // namespace qo

#include "qo/vok/XMLWriter.h"

#include <cstring>

#include "qo/vok/Exception.h"
#include "qo/vok/NumericCast.h"
#include "qo/vok/Utf8ToWide.h"
#include "qo/vok/WideToUtf8.h"
#include "qo/vok/osdep/IntegerToString.h"

namespace qo {
namespace vok {

namespace {

const char k_XMLHeader[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";
const char k_XMLNameAttrSep[] = "=\"";
const char k_XMLElementCloseBegin[] = "</";
const char k_XMLElementOpenEndBrief[] = " />";
const char k_QuoteMarkEsc[] = "&quot;";
const char k_ApostropheEsc[] = "&apos;";
const char k_AmpersandEsc[] = "&amp;";
const char k_LessThanEsc[] = "&lt;";
const char k_GreaterThanEsc[] = "&gt;";
// A reader turns a raw TAB, LF or CR in an attribute value into a space;
// written as references they come back as they were.
const char k_TabRef[] = "&#9;";
const char k_LineFeedRef[] = "&#10;";
const char k_CarriageReturnRef[] = "&#13;";

// The escape of one of the five markup characters or of the three white
// spaces that attribute values lose, or null.
const char* EscapeOf(u32 c) {
  switch (c) {
    case '\t': return k_TabRef;
    case '\n': return k_LineFeedRef;
    case '\r': return k_CarriageReturnRef;
    case '"': return k_QuoteMarkEsc;
    case '\'': return k_ApostropheEsc;
    case '&': return k_AmpersandEsc;
    case '<': return k_LessThanEsc;
    case '>': return k_GreaterThanEsc;
    default: return nullptr;
  }
}

// XML 1.0 has no form, not even a character reference, for these units; a
// surrogate unit would come out as its own three-byte sequence, which is not
// UTF-8. Written anyway, they make the whole document unreadable.
bool Unwritable(u32 unit) {
  if (unit < 0x20) return unit != '\t' && unit != '\n' && unit != '\r';
  if (unit >= 0xD800 && unit <= 0xDFFF) return true;
  return unit == 0xFFFE || unit == 0xFFFF;
}

[[noreturn]] void ThrowUnwritable() {
  exception::Throw<exception::InvalidArgument2>(
      XMLWriter::kFile, XMLWriter::kLineUnwritableCharacter,
      NString("XMLWriter::WriteAttribute(): the value holds a character that XML cannot carry"));
}

const WChar* WideValueEnd(const WChar* p, const WChar* end) {
  if (p == nullptr) return p;
  while (p != end && *p != 0) ++p;
  return p;
}

}  // namespace

XMLWriter::XMLWriter(IOutputBuffer& out) : state_(kNoStartTag), out_(&out) {
  write(k_XMLHeader, sizeof(k_XMLHeader) - 1);
}

XMLWriter::~XMLWriter() {}

void XMLWriter::write(const void* p, u32 n) {
  out_->write(BufferWrapper(static_cast<const u8*>(p), n));
}

void XMLWriter::write(const char* text) { write(text, NumericCast<u32>(std::strlen(text))); }

void XMLWriter::writeTabs(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) write("\t", 1);
}

void XMLWriter::WriteStartElement(const char* name) {
  if (state_ == kStartTagOpen) {
    write(">", 1);
    state_ = kStartTagClosed;
  }
  if (state_ == kStartTagClosed) write("\n", 1);
  writeTabs(names_.size());
  write("<", 1);
  write(name);
  names_.push_back(NString(name));
  state_ = kStartTagOpen;
}

void XMLWriter::beginAttribute(const char* name) {
  write(" ", 1);
  write(name);
  write(k_XMLNameAttrSep, sizeof(k_XMLNameAttrSep) - 1);
}

void XMLWriter::WriteAttribute(const char* name, const WString& value) {
  WriteAttribute(name, value.begin(), value.end());
}

void XMLWriter::WriteAttribute(const char* name, const WChar* begin, const WChar* end) {
  if (state_ != kStartTagOpen) {
    exception::Throw<exception::InvalidOperation2>(
        kFile, kLineAttributeOutOfPlace,
        NString("XMLWriter::WriteAttribute(): Trying to write an attribute to an element after "
                "other values or elements"));
  }
  end = WideValueEnd(begin, end);
  for (const WChar* p = begin; p != end; ++p) {
    if (Unwritable(*p)) ThrowUnwritable();
  }
  beginAttribute(name);
  // Plain text goes out in runs, each escape on its own: one write per
  // character made a registry cost more to write than to parse.
  u8 run[256];
  u32 used = 0;
  for (const WChar* p = begin; p != end; ++p) {
    if (const char* escape = EscapeOf(*p)) {
      if (used != 0) write(run, used);
      used = 0;
      write(escape);
      continue;
    }
    if (used > sizeof(run) - 3) {
      write(run, used);
      used = 0;
    }
    if (*p < 0x80) {
      run[used++] = static_cast<u8>(*p);
    } else {
      used += static_cast<u32>(EncodeUtf8Sequence(run + used, run + sizeof(run), *p, false));
    }
  }
  if (used != 0) write(run, used);
  write("\"", 1);
}

void XMLWriter::WriteAttribute(const char* name, i32 value, u32 base) {
  WString text;
  osdep::IntegerToString(text, value, base);
  WriteAttribute(name, text);
}

void XMLWriter::WriteAttribute(const char* name, const char* value) {
  if (state_ != kStartTagOpen) {
    exception::Throw<exception::InvalidOperation2>(
        kFile, kLineAttributeOutOfPlace,
        NString("XMLWriter::WriteAttribute(): Trying to write an attribute to an element after "
                "other values or elements"));
  }
  const u8* begin = reinterpret_cast<const u8*>(value);
  const u8* end = begin + (value ? std::strlen(value) : 0);
  // The whole value is checked before any of it goes out.
  for (const u8* p = begin; p != end;) {
    WChar unit = 0;
    p = DecodeUtf8Char(p, end, unit);
    if (Unwritable(unit)) ThrowUnwritable();
  }
  beginAttribute(name);
  // The escaped characters are ASCII and never part of a longer sequence,
  // so the bytes between them go out as they are, in runs.
  const u8* run = begin;
  for (const u8* p = begin; p != end; ++p) {
    if (const char* escape = EscapeOf(*p)) {
      if (p != run) write(run, static_cast<u32>(p - run));
      write(escape);
      run = p + 1;
    }
  }
  if (end != run) write(run, static_cast<u32>(end - run));
  write("\"", 1);
}

void XMLWriter::WriteEndElement() {
  if (names_.empty()) {
    exception::Throw<exception::InvalidOperation2>(
        kFile, kLineAllClosed,
        NString("XMLWriter::WriteEndElement(): all elements are already closed."));
  }
  if (state_ == kStartTagOpen) {
    write(k_XMLElementOpenEndBrief, sizeof(k_XMLElementOpenEndBrief) - 1);
  } else {
    if (state_ == kNoStartTag) writeTabs(names_.size() - 1);
    write(k_XMLElementCloseBegin, sizeof(k_XMLElementCloseBegin) - 1);
    const NString& innermost = names_.back();
    write(innermost.c_str(), innermost.length());
    write(">", 1);
  }
  write("\n", 1);
  names_.pop_back();
  state_ = kNoStartTag;
}

}  // namespace vok
}  // namespace qo

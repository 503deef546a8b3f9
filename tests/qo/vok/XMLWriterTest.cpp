/*
 * Checks the text XMLWriter sends to an output buffer: layout, escaping, refusal of misuse and of
 * characters XML forbids, and whether Expat reads the same values back. RecordingSink holds the
 * writes, which tests compare either joined or piece by piece. A start tag stays open until a
 * child starts or the element ends, so attributes have to be written before either. In the last
 * group, Expat callbacks gather the elements into a ParseResult in the order they start.
 */
#include "qo/vok/XMLWriter.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "qo/vok/Exception.h"
#include "qo/vok/SixBitEncoding.h"
#include "qo/vok/WideToUtf8.h"
#include "testing/ExpectThrowAt.h"

namespace {

using qo::vok::NString;
using qo::vok::u32;
using qo::vok::u8;
using qo::vok::WChar;
using qo::vok::WString;
using qo::vok::XMLWriter;
using qo::vok::exception::InvalidArgument2;
using qo::vok::exception::InvalidOperation2;
using qo::vok::exception::InvalidSequence;

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";
const char* const kFile = "qo/vok/XMLWriter";

// Keeps every write apart, so that tests see how the output was cut.
class RecordingSink : public qo::vok::IOutputBuffer {
 public:
  // Copies the bytes, so the record does not depend on what the writer later does with its memory.
  void write(const qo::vok::BufferWrapper& bytes) override {
    pieces.emplace_back(reinterpret_cast<const char*>(bytes.data), bytes.size);
  }
  std::string text() const {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
  }
  std::vector<std::string> pieces;
};

WString Wide(std::u16string units) {
  // Passing the length hands over units behind an embedded zero too, which the case with a zero in
  // the middle needs.
  return WString(units.data(), static_cast<u32>(units.size()));
}

// The attribute text that write(writer) gives a one-attribute element.
template <class Write>
std::string AttributeTextOf(Write write) {
  RecordingSink sink;
  XMLWriter writer(sink);
  writer.WriteStartElement("E");
  // The declaration and the still open start tag are already out, so what follows this offset is
  // the attribute alone.
  const size_t before = sink.text().size();
  write(writer);
  const std::string text = sink.text().substr(before);
  const std::string prefix = " A=\"";
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  EXPECT_EQ(text.back(), '"');
  // Drops the four characters of the prefix and the closing quote: of the six in A="x" with its
  // leading space, one is left.
  return text.substr(prefix.size(), text.size() - prefix.size() - 1);
}

// The type of the value picks the overload: a const char pointer takes the narrow path, a WString
// the wide one.
template <class Value>
std::string AttributeText(const Value& value) {
  return AttributeTextOf([&](XMLWriter& writer) { writer.WriteAttribute("A", value); });
}

TEST(XMLWriter, ANewWriterHasWrittenOnlyTheDeclaration) {
  RecordingSink sink;
  XMLWriter writer(sink);
  ASSERT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.pieces[0].size(), 56u);
  EXPECT_EQ(sink.pieces[0], kDeclaration);
}

TEST(XMLWriter, LaysOutElementsWithTabsAndShortEmptyTags) {
  RecordingSink sink;
  {
    XMLWriter writer(sink);
    writer.WriteStartElement("Root");
    writer.WriteAttribute("Name", "x");
    writer.WriteAttribute("Version", 2, 10);
    // Starting a child is what ends the parent's open tag with a bracket and a line break. Root
    // therefore gets a closing tag of its own, while Child, with nothing inside, gets the short
    // form.
    writer.WriteStartElement("Child");
    writer.WriteEndElement();
    writer.WriteEndElement();
  }
  EXPECT_EQ(sink.text(), std::string(kDeclaration) +
                             "<Root Name=\"x\" Version=\"2\">\n"
                             "\t<Child />\n"
                             "</Root>\n");
}

TEST(XMLWriter, IndentsThreeLevelsAndClosesInReverse) {
  RecordingSink sink;
  {
    XMLWriter writer(sink);
    writer.WriteStartElement("A");
    writer.WriteStartElement("B");
    writer.WriteStartElement("C");
    writer.WriteAttribute("k", "v");
    writer.WriteEndElement();
    // The indent follows the number of open elements. C is closed by now, so D gets two tabs again
    // and E inside it three.
    writer.WriteStartElement("D");
    writer.WriteStartElement("E");
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteStartElement("Second");  // a second root is not checked
    writer.WriteEndElement();
  }
  EXPECT_EQ(sink.text(), std::string(kDeclaration) +
                             "<A>\n"
                             "\t<B>\n"
                             "\t\t<C k=\"v\" />\n"
                             "\t\t<D>\n"
                             "\t\t\t<E />\n"
                             "\t\t</D>\n"
                             "\t</B>\n"
                             "</A>\n"
                             "<Second />\n");
}

TEST(XMLWriter, NamesAreWrittenUnchanged) {
  RecordingSink sink;
  XMLWriter writer(sink);
  // Escaping covers values but not names, so a caller has to pass names that are valid XML
  // already.
  writer.WriteStartElement("a&b");
  writer.WriteAttribute("c<d", "");
  writer.WriteEndElement();
  EXPECT_EQ(sink.text(), std::string(kDeclaration) + "<a&b c<d=\"\" />\n");
}

TEST(XMLWriter, OpenElementsStayUnclosedWhenTheWriterGoes) {
  RecordingSink sink;
  {
    XMLWriter writer(sink);
    writer.WriteStartElement("A");
    writer.WriteStartElement("B");
  }
  // The destructor writes no closing tags. B's start tag was still open, so not even its bracket
  // appears; a complete document needs one WriteEndElement for each WriteStartElement.
  EXPECT_EQ(sink.text(), std::string(kDeclaration) + "<A>\n\t<B");
}

struct NarrowCase {
  std::string value;
  std::string written;
};

TEST(XMLWriter, EscapesNarrowValuesAndKeepsOtherBytes) {
  // The last case, EF BF BD, is U+FFFD. It shares two lead bytes with the refused U+FFFE and
  // U+FFFF, so the check has to look at the third byte as well.
  const NarrowCase cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a<b&\"c\"", "a&lt;b&amp;&quot;c&quot;"},
      {"it's > 1", "it&apos;s &gt; 1"},
      {"tab\there\nline\r", "tab&#9;here&#10;line&#13;"},
      {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const NarrowCase& c : cases) {
    EXPECT_EQ(AttributeText(c.value.c_str()), c.written) << c.value;
  }
  // A null pointer is accepted and gives an empty value.
  EXPECT_EQ(AttributeText(static_cast<const char*>(nullptr)), "");
}

struct WideCase {
  std::u16string value;
  std::string written;
};

TEST(XMLWriter, EscapesWideValuesAndWritesThemInUtf8) {
  // The rows with numeric escapes sit on the edges of the encoding: 7F and 80 part one byte from
  // two, 7FF and 800 two from three, and D7FF and E000 enclose the surrogates. In the last row the
  // value ends at its first zero unit, although five units were passed.
  const WideCase cases[] = {
      {u"", ""},
      {u"a<b&\"c\"", "a&lt;b&amp;&quot;c&quot;"},
      {u"'>'", "&apos;&gt;&apos;"},
      {u"\t\n\r", "&#9;&#10;&#13;"},
      {u" a\tb ", " a&#9;b "},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\u007F\u0080\u07FF\u0800", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"},
      {u"\uD7FF\uE000\uFFFD", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD"},
      {std::u16string(u"ab\0cd", 5), "ab"},
  };
  for (const WideCase& c : cases) {
    EXPECT_EQ(AttributeText(Wide(c.value)), c.written) << c.written;
  }
}

// Text between escapes goes out as one piece, each escape as its own.
TEST(XMLWriter, WritesEscapesApartFromTheTextAround) {
  RecordingSink sink;
  XMLWriter writer(sink);
  writer.WriteStartElement("E");
  // Forgets the declaration and the start tag, so the expected list begins with the first
  // attribute.
  sink.pieces.clear();
  writer.WriteAttribute("A", Wide(u"a&\u00E9"));
  writer.WriteAttribute("B", "\xE2\x82\xAC<");
  writer.WriteAttribute("C", Wide(u"ab\u00E9c<<d"));
  writer.WriteAttribute("D", "x\xC3\xA9y&z");
  // The two adjacent less-than signs produce two escapes with no empty piece between them. The
  // literal before the letter c is split because c is a hex digit and would otherwise be read as
  // part of the escape.
  const std::vector<std::string> expected = {
      " ", "A", "=\"", "a", "&amp;", "\xC3\xA9", "\"",
      " ", "B", "=\"", "\xE2\x82\xAC", "&lt;", "\"",
      " ", "C", "=\"", "ab\xC3\xA9" "c", "&lt;", "&lt;", "d", "\"",
      " ", "D", "=\"", "x\xC3\xA9y", "&amp;", "z", "\""};
  EXPECT_EQ(sink.pieces, expected);
}

// Long values are cut into pieces only where the writer's own block is full.
TEST(XMLWriter, LongWideValuesComeOutWhole) {
  std::u16string value;
  // Every seventh unit takes three bytes, so 143 of them and 857 letters make 1286 bytes. Mixing
  // the widths moves the multi-byte characters to varying offsets, where a bad cut would damage
  // one.
  for (int i = 0; i < 1000; ++i) value.push_back(i % 7 == 0 ? u'\u4E2D' : u'a' + i % 26);
  std::string utf8;
  for (char16_t c : value) {
    utf8 += c == u'\u4E2D' ? std::string("\xE4\xB8\xAD") : std::string(1, static_cast<char>(c));
  }
  EXPECT_EQ(AttributeText(Wide(value)), utf8);
}

struct NumberCase {
  qo::vok::i32 value;
  u32 base;
  std::string written;
};

TEST(XMLWriter, WritesNumbersAsText) {
  // Values are printed as unsigned 32-bit numbers, so -1 comes out as 4294967295. Digits above 9
  // are capital letters.
  const NumberCase cases[] = {
      {0, 10, "0"},
      {42, 10, "42"},
      {255, 16, "FF"},
      {-1, 10, "4294967295"},
      {5, 2, "101"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(AttributeTextOf([&](XMLWriter& w) { w.WriteAttribute("A", c.value, c.base); }),
              c.written)
        << c.value;
  }
}

TEST(XMLWriter, RefusesMisuseAndLeavesTheOutputAlone) {
  RecordingSink sink;
  XMLWriter writer(sink);
  EXPECT_THROW_AT(InvalidOperation2, writer.WriteEndElement(), kFile, 377);
  // With no element open, the attribute is refused in the same way as one that comes too late.
  EXPECT_THROW_AT(InvalidOperation2, writer.WriteAttribute("A", "v"), kFile, 248);
  writer.WriteStartElement("Root");
  writer.WriteStartElement("Child");
  writer.WriteEndElement();
  const std::string before = sink.text();
  // Root is still open as an element, but Child has ended its start tag, so there is no place left
  // for an attribute. All three overloads have to check this before they write.
  EXPECT_THROW_AT(InvalidOperation2, writer.WriteAttribute("A", "v"), kFile, 248);
  EXPECT_THROW_AT(InvalidOperation2, writer.WriteAttribute("A", Wide(u"v")), kFile, 248);
  EXPECT_THROW_AT(InvalidOperation2, writer.WriteAttribute("A", 1, 10), kFile, 248);
  EXPECT_EQ(sink.text(), before);
  writer.WriteEndElement();
  const std::string closed = sink.text();
  EXPECT_THROW_AT(InvalidOperation2, writer.WriteEndElement(), kFile, 377);
  EXPECT_EQ(sink.text(), closed);
  EXPECT_EQ(closed, std::string(kDeclaration) + "<Root>\n\t<Child />\n</Root>\n");
}

TEST(XMLWriter, MisuseMessages) {
  RecordingSink sink;
  XMLWriter writer(sink);
  try {
    writer.WriteEndElement();
    // Reached when the call did not throw; without it the test would pass with no message
    // compared.
    FAIL();
  } catch (const InvalidOperation2& e) {
    EXPECT_STREQ(e.what(),
                 "Invalid operation: XMLWriter::WriteEndElement(): all elements are already closed.");
    EXPECT_EQ(e.getErrorCode(), 0x8ABC700Eu);
  }
  try {
    writer.WriteAttribute("A", "v");
    FAIL();
  } catch (const InvalidOperation2& e) {
    EXPECT_STREQ(e.what(),
                 "Invalid operation: XMLWriter::WriteAttribute(): Trying to write an attribute to "
                 "an element after other values or elements");
  }
}

// Units XML 1.0 cannot carry in any form. The value is refused whole: the
// sink sees nothing of it and the start tag stays open for the next one.
TEST(XMLWriter, RefusesCharactersXmlCannotCarry) {
  // The bad unit also stands behind good ones, and behind an ampersand that would go out as a
  // separate escape, so the whole value must be checked before its first piece is written. D83D
  // DE00 is a proper surrogate pair and is refused just like a lone half.
  const std::u16string wide[] = {
      {0x0001}, {'a', 0x0008}, {0x000B}, {0x000C},         {0x001F, 'z'},
      {0xD800}, {0xDBFF},      {0xDC00}, {0xDFFF},         {0xD83D, 0xDE00},
      {'x', 0xDC00, 'y'},      {'o', 'k', 0xFFFE},         {0xFFFF}, {'&', 0x0002},
  };
  // 7F is allowed, so in the fourth-from-last control case it is the 1F behind it that causes the
  // refusal. ED A0 80 and ED BF BF spell the first and last surrogate, EF BF BE and EF BF BF the
  // units FFFE and FFFF.
  const std::string narrow[] = {
      "\x01", "a\x08", "\x0B", "\x1F", "\x7F\x1F", "\xED\xA0\x80", "\xED\xBF\xBF",
      "\xEF\xBF\xBE", "\xEF\xBF\xBF",
  };
  RecordingSink sink;
  XMLWriter writer(sink);
  writer.WriteStartElement("E");
  const std::string before = sink.text();
  for (const std::u16string& value : wide) {
    EXPECT_THROW_AT(InvalidArgument2, writer.WriteAttribute("A", Wide(value)), kFile, 262)
        << value.size();
  }
  for (const std::string& value : narrow) {
    EXPECT_THROW_AT(InvalidArgument2, writer.WriteAttribute("A", value.c_str()), kFile, 262)
        << value;
  }
  // Compared once after the whole series, so a single stray byte from any refusal, even the
  // attribute name, would show here.
  EXPECT_EQ(sink.text(), before);
  writer.WriteAttribute("A", "v");
  writer.WriteEndElement();
  EXPECT_EQ(sink.text(), before + " A=\"v\" />\n");
}

TEST(XMLWriter, RefusalMessage) {
  RecordingSink sink;
  XMLWriter writer(sink);
  writer.WriteStartElement("E");
  try {
    writer.WriteAttribute("A", Wide(u"\uFFFF"));
    FAIL();
  } catch (const InvalidArgument2& e) {
    EXPECT_STREQ(e.what(),
                 "Invalid argument(s): XMLWriter::WriteAttribute(): the value holds a character "
                 "that XML cannot carry");
    EXPECT_EQ(e.getErrorCode(), 0x8ABC700Fu);
  }
}

TEST(XMLWriter, RefusesMalformedNarrowValues) {
  RecordingSink sink;
  XMLWriter writer(sink);
  writer.WriteStartElement("E");
  const std::string before = sink.text();
  // These errors come from the UTF-8 decoder, not from the writer's character check, hence the
  // other exception type. A continuation byte without a lead and an overlong zero are both
  // refused.
  EXPECT_THROW_AT(InvalidSequence, writer.WriteAttribute("A", "ab\x80"), "qo/vok/Utf8ToWide", 62);
  EXPECT_THROW_AT(InvalidSequence, writer.WriteAttribute("A", "\xC0\x80"), "qo/vok/Utf8ToWide", 62);
  // This is well-formed UTF-8 for U+1F600, yet four-byte sequences are refused, in line with the
  // refusal of surrogate pairs in wide values.
  EXPECT_THROW_AT(InvalidSequence, writer.WriteAttribute("A", "\xF0\x9F\x98\x80"),
                  "qo/vok/Utf8ToWide", 151);
  // The text ends after a lead byte that needs one more byte.
  EXPECT_THROW_AT(InvalidSequence, writer.WriteAttribute("A", "x\xC3"), "qo/vok/Utf8ToWide", 323);
  EXPECT_EQ(sink.text(), before);
}

// --- Reading the output back with Expat -----------------------------------

struct ParsedElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  int depth;
};

struct ParseResult {
  bool ok = false;
  std::string error;
  std::vector<ParsedElement> elements;
  // Number of elements open at the moment: OnStart raises it and OnEnd lowers it, so it is back at
  // 0 after a well-formed document.
  int depth = 0;
};

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  ParseResult* result = static_cast<ParseResult*>(user);
  ParsedElement element;
  element.name = name;
  // Stores the depth before raising it, so the root gets 0 and its children 1.
  element.depth = result->depth++;
  // Expat passes names and values alternately in one array that ends with a null pointer, hence
  // the step of two.
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) element.attributes[a[0]] = a[1];
  result->elements.push_back(element);
}

void XMLCALL OnEnd(void* user, const XML_Char*) { --static_cast<ParseResult*>(user)->depth; }

ParseResult ParseWithExpat(const std::string& document) {
  ParseResult result;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &result);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  // The final 1 marks this as the last chunk, so Expat reports an element left open as an error
  // instead of waiting for more input.
  result.ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) ==
              XML_STATUS_OK;
  // The error code has to be read before the parser is freed.
  if (!result.ok) result.error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return result;
}

// What the unit-by-unit encoder would have written for a unit.
std::string Utf8Of(u32 unit) {
  // Three bytes are enough for any unit up to FFFF.
  u8 bytes[3];
  const qo::vok::i32 n = qo::vok::EncodeUtf8Sequence(bytes, bytes + 3, unit, false);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

// Puts the value in without escaping, so that Expat judges the bare character in the same layout
// the writer uses.
std::string Document(const std::string& rawValue) {
  return std::string(kDeclaration) + "<E A=\"" + rawValue + "\" />\n";
}

// Each unit either goes out in a form Expat reads back as that character, or
// is refused; and every refused unit is one Expat would have rejected.
TEST(XMLWriter, EveryUnitIsReadableByExpatOrRefused) {
  u32 refused = 0;
  // Starts at 1 because the value is passed as a zero-terminated string, in which unit 0 would
  // just be the end.
  for (u32 unit = 1; unit <= 0xFFFF; ++unit) {
    const WChar value[2] = {static_cast<WChar>(unit), 0};
    RecordingSink sink;
    bool written = true;
    {
      XMLWriter writer(sink);
      writer.WriteStartElement("E");
      try {
        writer.WriteAttribute("A", WString(value));
      } catch (const InvalidArgument2&) {
        written = false;
      }
      // Runs after a refusal too, so the document is complete either way and a refused unit leaves
      // an element without attributes.
      writer.WriteEndElement();
    }
    if (written) {
      const ParseResult parsed = ParseWithExpat(sink.text());
      ASSERT_TRUE(parsed.ok) << std::hex << unit << ": " << parsed.error;
      ASSERT_EQ(parsed.elements.size(), 1u);
      // TAB, LF and CR too: written raw, normalisation would make them spaces.
      EXPECT_EQ(parsed.elements[0].attributes.at("A"), Utf8Of(unit)) << std::hex << unit;
    } else {
      // The total follows from the ranges: units 1 to 31 without tab, LF and CR make 28, and D800
      // to DFFF make 2048.
      ++refused;
      EXPECT_EQ(sink.text(), std::string(kDeclaration) + "<E />\n");
      EXPECT_FALSE(ParseWithExpat(Document(Utf8Of(unit))).ok) << std::hex << unit;
    }
  }
  // 28 control characters, 2048 surrogate units, U+FFFE and U+FFFF.
  EXPECT_EQ(refused, 28u + 2048u + 2u);
}

// A document of the shape the registry uses, with every markup character and
// 6-bit text of every byte value, parses back to the values that went in.
TEST(XMLWriter, ExpatReadsBackNestedDocuments) {
  std::vector<u8> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i);
  NString metadata;
  qo::vok::EncodeBinaryText(metadata, bytes.data(), static_cast<qo::vok::i32>(bytes.size()));

  qo::vok::MemBufferOutputBuffer sink(0);
  {
    XMLWriter writer(sink);
    writer.WriteStartElement("MasterRegistry");
    writer.WriteAttribute("Name", Wide(u"Target \u00E9\u20AC <&>\"'"));
    writer.WriteAttribute("Version", 2, 10);
    writer.WriteStartElement("Assembly");
    writer.WriteAttribute("Identity", Wide(u"a&b'c"));
    writer.WriteAttribute("CustomMetaData", metadata.c_str());
    writer.WriteStartElement("Dependency");
    // The tab survives because it is written as a character reference.
    writer.WriteAttribute("Identity", Wide(u"x\ty"));
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteStartElement("Assembly");
    writer.WriteAttribute("Identity", "\xE2\x82\xAC");
    writer.WriteEndElement();
    writer.WriteEndElement();
  }
  const qo::vok::AutoBuffer& bytesOut = sink.buffer();
  const ParseResult parsed =
      ParseWithExpat(std::string(reinterpret_cast<const char*>(bytesOut.data()), bytesOut.size()));
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // Elements are stored in the order of their start tags: the root, the first Assembly, its
  // Dependency, then the second Assembly, which is back at depth 1.
  ASSERT_EQ(parsed.elements.size(), 4u);
  EXPECT_EQ(parsed.elements[0].name, "MasterRegistry");
  EXPECT_EQ(parsed.elements[0].attributes.at("Name"), "Target \xC3\xA9\xE2\x82\xAC <&>\"'");
  EXPECT_EQ(parsed.elements[0].attributes.at("Version"), "2");
  EXPECT_EQ(parsed.elements[1].name, "Assembly");
  EXPECT_EQ(parsed.elements[1].depth, 1);
  EXPECT_EQ(parsed.elements[1].attributes.at("Identity"), "a&b'c");
  EXPECT_EQ(parsed.elements[1].attributes.at("CustomMetaData"), metadata.c_str());
  EXPECT_EQ(parsed.elements[2].name, "Dependency");
  EXPECT_EQ(parsed.elements[2].depth, 2);
  EXPECT_EQ(parsed.elements[2].attributes.at("Identity"), "x\ty");
  EXPECT_EQ(parsed.elements[3].depth, 1);
  EXPECT_EQ(parsed.elements[3].attributes.at("Identity"), "\xE2\x82\xAC");

  qo::vok::AutoBuffer decoded;
  // Decodes the text Expat returned rather than the original metadata, so the bytes have passed
  // through encoding, writing, parsing and decoding.
  const std::string& text = parsed.elements[1].attributes.at("CustomMetaData");
  qo::vok::DecodeBinaryText(decoded, NString(text.data(), static_cast<u32>(text.size())));
  ASSERT_EQ(decoded.size(), bytes.size());
  EXPECT_EQ(std::vector<u8>(decoded.data(), decoded.data() + decoded.size()), bytes);
}

}  // namespace

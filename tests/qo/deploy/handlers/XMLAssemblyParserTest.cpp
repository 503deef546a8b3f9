/*
 * Exercises the registry reader end to end: documents are put together as strings, parsed, and the
 * result code, registry name and packages are compared with what the text says. Registry, Assembly
 * and Dependency nest into one another to build the text, and a Parse object runs the reader on it
 * and keeps the outcome for the checks. The groups go from argument codes through accepted
 * documents, decoding by Version and 6-bit metadata to refusals and leaks. The last group cuts the
 * same input into chunks in different ways through FeedOptions and reads the feed statistics back.
 */
#include "qo/deploy/handlers/XMLAssemblyParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LiveAllocations.h"
#include "RegistryTestSupport.h"
#include "qo/vok/AutoBuffer.h"
#include "qo/vok/SixBitEncoding.h"
#include "testing/References.h"

#if defined(__SANITIZE_ADDRESS__)
#define QO_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The call to __has_feature needs its own nested condition, because a compiler without that macro
// could not parse it in one line with the defined test.
#define QO_TEST_LSAN 1
#endif
#endif
#ifdef QO_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using qo::deploy::handlers::XMLAssemblyParser;
using registry_test::kDeclaration;
using registry_test::kHandler;
using registry_test::Parse;
using Chunking = XMLAssemblyParser::Chunking;

// The attributes argument replaces the default Name instead of adding to it, so a caller that
// passes its own must begin with a blank and include a Name, unless the missing Name is what it
// tests.
std::string Registry(const std::string& body, const std::string& attributes = " Name=\"reg\"") {
  return std::string(kDeclaration) + "<MasterRegistry" + attributes + ">\n" + body +
         "</MasterRegistry>\n";
}

// The arguments go into the text unescaped, so callers write entities themselves, and malformed
// markup reaches the reader as it stands. The more text needs a leading blank because it directly
// follows the closing quote of HandlerID.
std::string Assembly(const std::string& identity, const std::string& more = "",
                     const std::string& children = "") {
  const std::string start =
      "\t<Assembly Identity=\"" + identity + "\" HandlerID=\"" + kHandler + "\"" + more;
  if (children.empty()) return start + " />\n";
  return start + ">\n" + children + "\t</Assembly>\n";
}

std::string Dependency(const std::string& identity) {
  return "\t\t<Dependency Identity=\"" + identity + "\" />\n";
}

// ---------------------------------------------------------------------------
// Arguments

TEST(RegistryReaderArguments, CodesForNullsAndLengths) {
  const char text[] = "<Assembly Identity=\"a\" HandlerID=\"{00000000-0000-0000-0000-000000000000}\"/>";
  qo::vok::Vector<IuxAssembly*> list;
  qo::vok::WString name;
  struct Case {
    const char* text;
    int32_t length;
    bool withList, withName;
    HRESULT expected;
  };
  // Length 10 would cut the text inside its first tag, but the null checks decide before that
  // matters. Zero and negative lengths share one code.
  const Case cases[] = {
      {text, 10, false, true, VEXO_E_NULL_ARGUMENT},
      {text, 10, true, false, VEXO_E_NULL_ARGUMENT},
      {nullptr, 10, true, true, VEXO_E_NULL_ARGUMENT},
      {nullptr, 0, true, true, VEXO_E_NULL_ARGUMENT},  // the null text is seen first
      {text, 0, true, true, VEXO_E_BAD_LENGTH},
      {text, -1, true, true, VEXO_E_BAD_LENGTH},
      {nullptr, 0, false, false, VEXO_E_NULL_ARGUMENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XMLAssemblyParser::ParseMasterRegistry(c.text, c.length, c.withList ? &list : nullptr,
                                                     c.withName ? &name : nullptr),
              c.expected)
        << c.length << " " << c.withList << c.withName;
    EXPECT_TRUE(list.empty());
  }
  EXPECT_EQ(XMLAssemblyParser::ParseMasterRegistry(text, sizeof text - 1, &list, &name), S_OK);
  ASSERT_EQ(list.size(), 1u);
  // No Parse object holds the result here and the list stores bare pointers, so the test gives
  // back the caller's reference itself.
  list[0]->Release();
}

// ---------------------------------------------------------------------------
// Documents that are read

TEST(RegistryReader, EveryAttributeAndDependencyInDocumentOrder) {
  const std::string meta = "&amp;&lt;!`";  // the 6-bit text "&<!`"
  // Extra is an attribute the reader does not know, and it is passed over without an error. The
  // dependencies go in as z, B, b and are expected back as B, z: the first spelling stays, and the
  // order is not the document's.
  const Parse r(Registry(
      Assembly("lib.a", " Name=\"Lib A\" Owner=\"me\" Signature=\"sig\" Version=\"1.2\""
                        " DestinationPath=\"/c/x\" CustomMetaData=\"" + meta + "\" Extra=\"x\"",
               Dependency("z") + Dependency("B") + Dependency("b")) +
      Assembly("app") + Assembly("lib.a")));
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.registryName(), u"reg");
  // Two elements with one identity give two packages: nothing checks them.
  EXPECT_EQ(r.identities(), (std::vector<std::u16string>{u"lib.a", u"app", u"lib.a"}));
  const registry_test::Fields a = r.at(0);
  EXPECT_EQ(a.name, u"Lib A");
  EXPECT_EQ(a.owner, u"me");
  EXPECT_EQ(a.signature, u"sig");
  EXPECT_EQ(a.version, u"1.2");
  EXPECT_EQ(a.destinationPath, u"/c/x");
  EXPECT_EQ(registry_test::HandlerText(a.handler), kHandler);
  // The same dependency twice in other letter case is kept once.
  EXPECT_EQ(a.dependencies, (std::vector<std::u16string>{u"B", u"z"}));
  // Worked by hand, the distances from '!' are 5, 27, 0 and 63; joined into 24 bits with the first
  // on top they are the bytes 15 B0 3F.
  qo::vok::AutoBuffer expected;
  qo::vok::DecodeBinaryText(expected, qo::vok::NString("&<!`"));
  EXPECT_EQ(a.metadata, std::vector<uint8_t>(expected.data(), expected.data() + expected.size()));
  const registry_test::Fields app = r.at(1);
  EXPECT_TRUE(app.name.empty());
  EXPECT_TRUE(app.metadata.empty());
  EXPECT_TRUE(app.dependencies.empty());
}

// The parser must have given up its own references by the time it returns; with a count of 2 a
// package would outlive the caller's Release. Package b is also a dependency of a, so a reference
// taken for that would show here too.
TEST(RegistryReader, EachPackageCarriesOnlyTheCallersReference) {
  Parse r(Registry(Assembly("a", "", Dependency("b")) + Assembly("b")));
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.count(), 2u);
  for (IuxAssembly* p : r.packages) EXPECT_EQ(testing_support::RefCount(p), 1u);
}

// MasterRegistry, Assemblies and a lone Assembly are accepted as roots, and only the first yields
// a name. An empty Name or Identity passes because the attribute has to be present, not to have
// text. Comments, loose text and processing instructions are skipped.
TEST(RegistryReader, DocumentForms) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::u16string> identities;
    std::u16string name;
  };
  const std::string d = kDeclaration;
  const Case cases[] = {
      {"empty registry", d + "<MasterRegistry Name=\"r\" Version=\"2\" />\n", {}, u"r"},
      {"no declaration", "<MasterRegistry Name=\"r\"/>", {}, u"r"},
      {"single assembly", d + Assembly("one"), {u"one"}, u""},
      {"single in Assemblies",
       d + "<Assemblies Version=\"2\">\n" + Assembly("one") + "</Assemblies>\n", {u"one"}, u""},
      {"Assemblies without Version", d + "<Assemblies>" + Assembly("x") + "</Assemblies>", {u"x"},
       u""},
      {"empty Assemblies", d + "<Assemblies Version=\"2\"/>", {}, u""},
      {"other registry attributes", Registry(Assembly("a"), " Kind=\"x\" Name=\"n\""), {u"a"},
       u"n"},
      {"empty name and identity", Registry(Assembly(""), " Name=\"\""), {u""}, u""},
      {"comments and text", Registry("<!-- c -->text" + Assembly("a") + "<?pi x?>"), {u"a"},
       u"reg"},
  };
  for (const Case& c : cases) {
    const Parse r(c.text);
    EXPECT_EQ(r.hr, S_OK) << c.what;
    EXPECT_EQ(r.identities(), c.identities) << c.what;
    EXPECT_EQ(r.registryName(), c.name) << c.what;
  }
}

// No Version is given, so raw UTF-8 bytes and character references end up in the same wide text.
// The tab is written as a reference because XML turns a literal tab in an attribute value into a
// blank.
TEST(RegistryReader, EscapesAndCharactersComeBack) {
  const Parse r(Registry(Assembly("a&amp;b&apos;c&lt;&gt;&quot;", " Name=\"&#x20AC;\xC3\xA9\""),
                         " Name=\"r&#9;x\""));
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.count(), 1u);
  EXPECT_EQ(r.at(0).identity, u"a&b'c<>\"");
  EXPECT_EQ(r.at(0).name, u"\u20AC\u00E9");
  EXPECT_EQ(r.registryName(), u"r\tx");
}

// ---------------------------------------------------------------------------
// Version: how attribute text becomes wide text, and where it stands

// "é" as UTF-8 is C3 A9: read as UTF-8 it is one unit, through the system's
// multibyte conversion (byte by byte here) two.
const std::u16string kUtf8 = u"\u00E9";
const std::u16string kBytes = u"\u00C3\u00A9";

// Version counts from where it stands: a Name before Version 1 is still read as UTF-8, while the
// identities after it go byte by byte. Without a Version, or with 2 and above, text is UTF-8; 0
// and 1 select the system's conversion. So -1 wraps to 4294967295 and means UTF-8, while 0x10
// stops at the x, counts as 0 and gives two units.
TEST(RegistryReaderVersion, DecodingFollowsTheVersionInForce) {
  struct Case {
    const char* what;
    std::string text;
    std::u16string name, identity;
  };
  const std::string e = "\xC3\xA9";
  const std::string d = kDeclaration;
  const Case cases[] = {
      {"no Version", Registry(Assembly(e), " Name=\"" + e + "\""), kUtf8, kUtf8},
      {"Version 2", Registry(Assembly(e), " Name=\"" + e + "\" Version=\"2\""), kUtf8, kUtf8},
      {"Name before Version 1", Registry(Assembly(e), " Name=\"" + e + "\" Version=\"1\""), kUtf8,
       kBytes},
      {"Version 1 before Name", Registry(Assembly(e), " Version=\"1\" Name=\"" + e + "\""),
       kBytes, kBytes},
      {"Version 0", Registry(Assembly(e), " Version=\"0\" Name=\"" + e + "\""), kBytes, kBytes},
      // Read as text to numbers does: no digits read as 0, digits before
      // other characters are the number, blanks lead, '-' negates modulo 2^32.
      {"non-numeric Version", Registry(Assembly(e), " Version=\"abc\" Name=\"" + e + "\""), kBytes,
       kBytes},
      {"empty Version", Registry(Assembly(e), " Version=\"\" Name=\"" + e + "\""), kBytes, kBytes},
      {"Version 1.9", Registry(Assembly(e), " Version=\"1.9\" Name=\"" + e + "\""), kBytes,
       kBytes},
      {"Version 2x", Registry(Assembly(e), " Version=\"2x\" Name=\"" + e + "\""), kUtf8, kUtf8},
      {"Version blank 1", Registry(Assembly(e), " Version=\" 1\" Name=\"" + e + "\""), kBytes,
       kBytes},
      {"Version -1", Registry(Assembly(e), " Version=\"-1\" Name=\"" + e + "\""), kUtf8, kUtf8},
      {"Version 0x10", Registry(Assembly(e), " Version=\"0x10\" Name=\"" + e + "\""), kBytes,
       kBytes},
      {"Assemblies Version 1", d + "<Assemblies Version=\"1\">" + Assembly(e) + "</Assemblies>",
       u"", kBytes},
      {"Assemblies Version 3", d + "<Assemblies Version=\"3\">" + Assembly(e) + "</Assemblies>",
       u"", kUtf8},
      {"Assemblies Version junk", d + "<Assemblies Version=\"v2\">" + Assembly(e) + "</Assemblies>",
       u"", kBytes},
  };
  for (const Case& c : cases) {
    const Parse r(c.text);
    ASSERT_EQ(r.hr, S_OK) << c.what;
    EXPECT_EQ(r.registryName(), c.name) << c.what;
    ASSERT_EQ(r.count(), 1u) << c.what;
    EXPECT_EQ(r.at(0).identity, c.identity) << c.what;
  }
}

// Version on an Assembly is a stored text field and is converted like its neighbours, unlike the
// registry's Version, which is read as a number. The d in the dependency is ASCII and reads the
// same either way.
TEST(RegistryReaderVersion, EveryAssemblyAttributeAndDependencyFollowsIt) {
  const std::string e = "\xC3\xA9";
  const Parse r(Registry(Assembly(e, " Name=\"" + e + "\" Owner=\"" + e + "\" Signature=\"" + e +
                                         "\" Version=\"" + e + "\" DestinationPath=\"" + e + "\"",
                                  Dependency("d" + e)),
                         " Version=\"1\" Name=\"r\""));
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.count(), 1u);
  const registry_test::Fields f = r.at(0);
  for (const std::u16string* s : {&f.identity, &f.name, &f.owner, &f.signature, &f.version,
                                  &f.destinationPath}) {
    EXPECT_EQ(*s, kBytes);
  }
  EXPECT_EQ(f.dependencies, std::vector<std::u16string>{u"d" + kBytes});
}

// The number must fit 32 bits: 4294967295 is accepted and one more fails. Name stands before the
// bad Version, yet it must come back empty, so a failed parse hands over nothing it had already
// met.
TEST(RegistryReaderVersion, NumberTooBigForItFailsTheParse) {
  const Parse r(Registry(Assembly("a"), " Name=\"r\" Version=\"4294967296\""));
  EXPECT_EQ(r.hr, VEXO_E_BAD_REGISTRY);
  EXPECT_EQ(r.count(), 0u);
  EXPECT_TRUE(r.registryName().empty());
  EXPECT_EQ(Parse(Registry(Assembly("a"), " Name=\"r\" Version=\"4294967295\"")).hr, S_OK);
}

// ---------------------------------------------------------------------------
// Custom metadata in 6-bit text

// Any text decodes: each character gives the low six bits of its distance
// from '!', and a lone last character carries too few bits for a byte.
TEST(RegistryReaderMetaData, MalformedTextStillDecodes) {
  struct Case {
    const char* attribute;  // as written in the document
    std::vector<uint8_t> bytes;
  };
  // The six-bit groups are joined with the first character on top and cut into bytes, and bits
  // left over are dropped. For a, blank, b the distances 64, -1 and 65 leave 0, 63 and 1: 18 bits,
  // which give 03 F0 and lose the last two.
  const Case cases[] = {
      {"", {}},
      {"!", {}},
      {"!!", {0x00}},
      {"``", {0xFF}},
      {"````!", {0xFF, 0xFF, 0xFF}},
      {"a b", {0x03, 0xF0}},         // outside the alphabet
      {"~~~~", {0x75, 0xD7, 0x5D}},  // 0x7E - 33 = 93, low six bits 29
  };
  for (const Case& c : cases) {
    const Parse r(Registry(Assembly("a", std::string(" CustomMetaData=\"") + c.attribute + "\"")));
    ASSERT_EQ(r.hr, S_OK) << c.attribute;
    ASSERT_EQ(r.count(), 1u);
    EXPECT_EQ(r.at(0).metadata, c.bytes) << c.attribute;
  }
}

// A unit above 255 has no byte in the system's code page and becomes '?'.
TEST(RegistryReaderMetaData, WideUnitsPassTheNarrowConversion) {
  const Parse r(Registry(Assembly("a", " CustomMetaData=\"!!!&#x20AC;\"")));
  ASSERT_EQ(r.hr, S_OK);
  // The '?' lies at distance 30, so the 24 bits are two zero bytes and 1E. Four characters make
  // exactly three bytes, hence the fixed count in the comparison.
  qo::vok::AutoBuffer expected;
  qo::vok::DecodeBinaryText(expected, qo::vok::NString("!!!?"));
  EXPECT_EQ(r.at(0).metadata, std::vector<uint8_t>(expected.data(), expected.data() + 3));
}

// Metadata of every length up to past a chunk, written with the 6-bit
// encoder and read back, whatever the chunking.
TEST(RegistryReaderMetaData, EveryLengthComesBack) {
  for (Chunking chunking : {Chunking::kFixed, Chunking::kGrowing}) {
    XMLAssemblyParser::FeedOptions options;
    options.chunking = chunking;
    std::string body;
    std::vector<std::vector<uint8_t>> blocks;
    // Lengths 0 to 80 go one by one and cover each remainder modulo 3. Steps of 97 then reach
    // 2020, whose text of about 2,694 characters no longer fits a chunk of 2048.
    for (uint32_t n = 0; n <= 2100; n += (n < 80 ? 1 : 97)) {
      std::vector<uint8_t> bytes(n);
      // 37 is odd, so the values run through all 256 bytes before they repeat, and n shifts the
      // starting point from block to block.
      for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + n);
      qo::vok::NString text;
      qo::vok::EncodeBinaryText(text, bytes.data(), static_cast<int32_t>(n));
      std::string escaped;
      for (char ch : std::string(text.begin(), text.end())) {
        // The 6-bit alphabet runs from '!' to '`' and contains these five characters. Left bare, a
        // double quote would end the attribute, and '<' or '&' would make the document malformed.
        switch (ch) {
          case '&': escaped += "&amp;"; break;
          case '<': escaped += "&lt;"; break;
          case '>': escaped += "&gt;"; break;
          case '"': escaped += "&quot;"; break;
          case '\'': escaped += "&apos;"; break;
          default: escaped += ch;
        }
      }
      // Length 0 leaves the attribute out, so the first package checks that missing metadata reads
      // back as an empty block.
      const std::string attribute = n == 0 ? "" : " CustomMetaData=\"" + escaped + "\"";
      body += Assembly("m" + std::to_string(n), attribute);
      blocks.push_back(bytes);
    }
    const Parse r(Registry(body), options);
    ASSERT_EQ(r.hr, S_OK);
    ASSERT_EQ(r.count(), blocks.size());
    for (uint32_t i = 0; i < r.count(); ++i) EXPECT_EQ(r.at(i).metadata, blocks[i]) << i;
  }
}

// ---------------------------------------------------------------------------
// Documents that are refused

TEST(RegistryReaderRefuses, MalformedAndUnexpectedContent) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string d = kDeclaration;
  const std::string a = Assembly("a");
  // The handlers with a bad digit and without braces keep the full length of a braced GUID, so a
  // length check alone would let them through. The dependency on itself is found although the
  // letter case differs. The NUL case passes the length 3 explicitly, as the literal alone would
  // end after the a.
  const Case cases[] = {
      {"MasterRegistry without Name", Registry(a, " Version=\"2\"")},
      {"Assembly without HandlerID", Registry("<Assembly Identity=\"a\"/>")},
      {"Assembly without Identity",
       Registry(std::string("<Assembly HandlerID=\"") + kHandler + "\"/>")},
      {"HandlerID too short", Registry("<Assembly Identity=\"a\" HandlerID=\"{0}\"/>")},
      {"HandlerID not hexadecimal",
       Registry("<Assembly Identity=\"a\" HandlerID=\"{0123ABCD-4567-89EF-0123-456789ABCDEG}\"/>")},
      {"HandlerID without braces",
       Registry("<Assembly Identity=\"a\" HandlerID=\" 0123ABCD-4567-89EF-0123-456789ABCDEF \"/>")},
      {"dependency on itself", Registry(Assembly("Self", "", Dependency("sELF")))},
      {"Dependency without Identity",
       Registry(Assembly("a", "", "<Dependency Name=\"b\"/>"))},
      {"Dependency with a child",
       Registry(Assembly("a", "", "<Dependency Identity=\"b\"><Assembly/></Dependency>"))},
      {"other element in Assembly", Registry(Assembly("a", "", "<Assembly/>"))},
      {"lower-case assembly",
       Registry(std::string("<assembly Identity=\"a\" HandlerID=\"") + kHandler + "\"/>")},
      {"unknown root", d + "<Registry Name=\"r\"/>"},
      {"Dependency at the root", d + "<Dependency Identity=\"b\"/>"},
      {"unknown element in MasterRegistry", Registry("<Assemblies/>")},
      {"MasterRegistry in Assemblies", d + "<Assemblies><MasterRegistry Name=\"r\"/></Assemblies>"},
      {"cut inside an element", Registry(a + Assembly("b")).substr(0, d.size() + 60)},
      {"cut after the last assembly", Registry(a + Assembly("b", "", Dependency("a"))).substr(0, 250)},
      {"repeated attribute", Registry("<Assembly Identity=\"a\" Identity=\"b\" HandlerID=\"" +
                                      std::string(kHandler) + "\"/>")},
      {"repeated Name", Registry(a, " Name=\"r\" Name=\"s\"")},
      {"not XML", "MasterRegistry"},
      {"unknown entity", Registry(Assembly("a&nbsp;"))},
      {"NUL character", Registry(Assembly(std::string("a\0b", 3)))},
      {"second root", Registry(a) + "<MasterRegistry Name=\"x\"/>"},
      // A character beyond 16 bits has no single wide unit.
      {"character above U+FFFF", Registry(Assembly("\xF0\x9F\x98\x80"))},
  };
  for (const Case& c : cases) {
    const Parse r(c.text);
    EXPECT_EQ(r.hr, VEXO_E_BAD_REGISTRY) << c.what;
    // Nothing comes back even where good packages were read first: in the second-root case a
    // complete registry precedes the error.
    EXPECT_EQ(r.count(), 0u) << c.what;
    EXPECT_TRUE(r.registryName().empty()) << c.what;
  }
}

// ---------------------------------------------------------------------------
// The package being read when the parse stops is released

TEST(RegistryReaderLeak, StopsInsideAnAssemblyReleaseItsPackage) {
  const std::string d = kDeclaration;
  // Only b has a closing tag, since a has no children and closes itself. The search for the first
  // closing tag therefore finds the end of b, and the cut text stops with b open and its
  // dependency read.
  const std::string cut = Registry(Assembly("a") + Assembly("b", "", Dependency("a")));
  const std::string cases[] = {
      // cut after the Assembly start tag and a child
      cut.substr(0, cut.find("</Assembly>")),
      // the Assembly start tag refused after its package was made
      Registry("<Assembly Identity=\"a\">" + Dependency("b") + "</Assembly>"),
      Registry("<Assembly Identity=\"a\" HandlerID=\"bad\"/>"),
      // a child refused while the package is open
      Registry(Assembly("a", "", Dependency("A"))),
      Registry(Assembly("a", "", Dependency("b") + "<Other/>")),
      d + "<Assembly Identity=\"x\" HandlerID=\"" + kHandler + "\">",
  };
  for (const std::string& text : cases) {
    // Results are destroyed at the end of each pass, so the count must return to this value; one
    // block lost per parse would show as a difference of twenty.
    const std::ptrdiff_t before = registry_test::LiveAllocations();
    for (int i = 0; i < 20; ++i) {
      const Parse r(text);
      EXPECT_EQ(r.hr, VEXO_E_BAD_REGISTRY) << text;
      EXPECT_EQ(r.count(), 0u);
    }
    EXPECT_EQ(registry_test::LiveAllocations(), before) << text;
  }
#ifdef QO_TEST_LSAN
  // The recoverable check returns non-zero on a leak and lets the process go on. It looks at the
  // whole process, so a leak from an earlier test can fail this one too.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// ---------------------------------------------------------------------------
// Feeding Expat

TEST(RegistryReaderFeed, NextChunkSize) {
  struct Case {
    Chunking chunking;
    uint32_t left, pending, expected;
  };
  // Fixed chunks take the smaller of 2048 and what is left, and ignore pending. Growing chunks
  // take the larger of 2048 and pending, capped by what is left: 3000 pending gives 3000, but 2^19
  // pending with 4000 left gives 4000. A single buffer takes the rest at once.
  const Case cases[] = {
      {Chunking::kFixed, 5000, 0, 2048},   {Chunking::kFixed, 2048, 0, 2048},
      {Chunking::kFixed, 904, 0, 904},     {Chunking::kFixed, 1, 0, 1},
      {Chunking::kFixed, 1 << 20, 1 << 19, 2048},
      {Chunking::kGrowing, 5000, 0, 2048}, {Chunking::kGrowing, 5000, 2047, 2048},
      {Chunking::kGrowing, 1 << 20, 3000, 3000},
      {Chunking::kGrowing, 1 << 20, 1 << 19, 1 << 19},
      {Chunking::kGrowing, 4000, 1 << 19, 4000},
      {Chunking::kSingleBuffer, 1 << 20, 0, 1 << 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XMLAssemblyParser::NextChunkSize(c.chunking, c.left, c.pending), c.expected)
        << static_cast<int>(c.chunking) << " " << c.left << " " << c.pending;
  }
}

// A registry padded with blanks after its end to the given length.
std::string OfLength(size_t length) {
  std::string text = Registry(Assembly("a") + Assembly("b"));
  // The length must be at least that of the registry itself, as the unsigned subtraction would
  // wrap. Blanks after the root are legal XML, so the padding changes the chunks and not the
  // result.
  text.append(length - text.size(), ' ');
  return text;
}

TEST(RegistryReaderFeed, FixedChunksOfTwoKibibytes) {
  struct Case {
    size_t length;
    uint32_t calls, last;
  };
  // 5000 bytes go as 2048, 2048 and 904. An even multiple ends with a full chunk: 4096 takes two
  // calls, with no empty third one to mark the end.
  const Case cases[] = {{2047, 1, 2047}, {2048, 1, 2048}, {2049, 2, 1},
                        {4096, 2, 2048}, {5000, 3, 904}};
  XMLAssemblyParser::FeedOptions options;
  options.chunking = Chunking::kFixed;
  for (const Case& c : cases) {
    const Parse r(OfLength(c.length), options);
    ASSERT_EQ(r.hr, S_OK) << c.length;
    EXPECT_EQ(r.count(), 2u);
    EXPECT_EQ(r.stats.calls, c.calls) << c.length;
    EXPECT_EQ(r.stats.lastChunk, c.last) << c.length;
    EXPECT_LE(r.stats.largestChunk, XMLAssemblyParser::kMaxParseSize);
    EXPECT_EQ(r.stats.chunking, Chunking::kFixed);
  }
}

// With default options the reader chooses fixed chunks if the linked Expat puts off rescanning
// unfinished tokens, and growing ones otherwise. The call count is checked for fixed chunks only,
// since growing ones depend on what Expat holds back.
TEST(RegistryReaderFeed, LinkedExpatDecidesTheChunking) {
  const Parse r(OfLength(5000));
  ASSERT_EQ(r.hr, S_OK);
  const bool defers = XMLAssemblyParser::ExpatDefersReparse();
  EXPECT_EQ(r.stats.chunking, defers ? Chunking::kFixed : Chunking::kGrowing);
  if (defers) {
    EXPECT_EQ(r.stats.calls, 3u);
  }
}

// An Expat that rescans an unfinished token on every call: the chunks grow
// with what it holds back, so a big attribute takes few calls, and small
// tags go on in small chunks after it.
TEST(RegistryReaderFeed, GrowingChunksFollowWhatExpatHoldsBack) {
  const std::string big(100000, '!');
  std::string small;
  for (int i = 0; i < 4000; ++i) small += Assembly("s" + std::to_string(i));
  const std::string text = Registry(Assembly("big", " CustomMetaData=\"" + big + "\"") + small);
  XMLAssemblyParser::FeedOptions options;
  options.chunking = Chunking::kGrowing;
  // Turned off so that an Expat able to defer also rescans on each call, the case growing chunks
  // are for.
  options.reparseDeferral = false;
  const Parse r(text, options);
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.count(), 4001u);
  EXPECT_EQ(r.at(0).metadata, std::vector<uint8_t>(big.size() / 4 * 3, 0));
  EXPECT_EQ(r.stats.chunking, Chunking::kGrowing);
  // A call per kMaxParseSize of small tags and a handful for the big one
  // (at fixed chunks it would take about 50).
  EXPECT_LT(r.stats.calls, small.size() / XMLAssemblyParser::kMaxParseSize + 20);
  // With a chunk as big as what is held back, the held text about doubles per call: roughly 2, 4,
  // 8, 16, 32 and 64 thousand bytes, after which one more chunk completes the attribute. The
  // bounds leave room around that.
  EXPECT_GE(r.stats.largestChunk, big.size() / 4);
  EXPECT_LT(r.stats.largestChunk, 2 * big.size());
  // The tags after the big one are small, so the feed falls back to
  // kMaxParseSize and the last call is no bigger.
  EXPECT_LE(r.stats.lastChunk, XMLAssemblyParser::kMaxParseSize);
}

// The same outcome whatever the cut: tokens straddle chunk ends everywhere.
TEST(RegistryReaderFeed, EveryFeedingReadsTheSame) {
  std::string body;
  for (int i = 0; i < 300; ++i) {
    body += Assembly("id" + std::to_string(i), " Name=\"n&amp;" + std::to_string(i) + "\"",
                     i % 3 == 0 ? Dependency("id" + std::to_string(i + 1)) : "");
  }
  const std::string text = Registry(body);
  std::vector<std::u16string> first;
  for (Chunking chunking : {Chunking::kFixed, Chunking::kGrowing, Chunking::kSingleBuffer}) {
    for (bool deferral : {true, false}) {
      XMLAssemblyParser::FeedOptions options;
      options.chunking = chunking;
      options.reparseDeferral = deferral;
      const Parse r(text, options);
      ASSERT_EQ(r.hr, S_OK);
      ASSERT_EQ(r.count(), 300u);
      // The first combination sets the list that the other five must match.
      if (first.empty()) first = r.identities();
      EXPECT_EQ(r.identities(), first);
      EXPECT_EQ(r.at(297).dependencies, std::vector<std::u16string>{u"id298"});
      EXPECT_EQ(r.at(299).name, u"n&299");
    }
  }
  // Cut at every point of a small document: never a success short of the end.
  const std::string small = Registry(Assembly("a", "", Dependency("b")));
  // Starts at 1 because length 0 is refused with a different code.
  for (size_t n = 1; n < small.size(); ++n) {
    const Parse r(small.substr(0, n));
    // The last character is the newline after the closing root tag, so the text without it is
    // already complete and must succeed. One character less loses the '>' and fails.
    EXPECT_EQ(r.hr, n >= small.size() - 1 ? S_OK : VEXO_E_BAD_REGISTRY) << n;
  }
}

}  // namespace

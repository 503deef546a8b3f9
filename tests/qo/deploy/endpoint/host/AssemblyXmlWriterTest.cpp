/*
 * Compares the exact bytes that AssemblyXmlWriter and the three Write...ToXML functions put in a
 * buffer, together with the codes they return. Packages are built from Fields, written through
 * PackageXml or RegistryXml, and matched against text assembled with Doc and Bare. Refusals and
 * getter failures come back as HRESULTs, and the list functions still close their root element
 * then. Characters that XML forbids, and closing an element that is not open, throw instead. In
 * both cases the bytes already written stay in the buffer.
 */
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "XmlTestSupport.h"
#include "qo/vok/Exception.h"
#include "testing/References.h"

namespace {

using host_test::Bytes;
using host_test::FailingAssembly;
using host_test::Fields;
using host_test::Getter;
using host_test::kDeclaration;
using host_test::kNullHandler;
using host_test::Packages;
using qo::deploy::AssemblyXmlWriter;
using qo::deploy::WriteGraphToXML;
using qo::deploy::WritePackagesToXML;
using qo::deploy::WritePackageToXML;
using qo::vok::MemBufferOutputBuffer;
using qo::vok::Vector;
using qo::vok::WString;

std::string Doc(const std::string& body) { return kDeclaration + body; }

// Expected line for an assembly that has only an identity; the null handler id is written even so.
// The identity is inserted unescaped and there is no indentation, so callers pass escaped text and
// add the tabs themselves.
std::string Bare(const std::string& identity) {
  return "<Assembly Identity=\"" + identity + "\" " + kNullHandler + " />\n";
}

// Returns the bytes for failing calls too, so that a test can check how much was written before
// the error.
std::string PackageXml(IuxAssembly* p, uint32_t version, HRESULT expected = S_OK) {
  MemBufferOutputBuffer out(16);
  EXPECT_EQ(WritePackageToXML(p, version, out), expected);
  return Bytes(out);
}

// Passes the pointers on as they are, null entries included, and takes no references, so the
// packages must outlive the call. A caller that wants another version has to spell out the
// expected code first.
std::string RegistryXml(const WString& name, const std::vector<IuxAssembly*>& list,
                        HRESULT expected = S_OK, uint32_t version = 1) {
  Vector<IuxAssembly*> assemblies;
  for (IuxAssembly* p : list) assemblies.push_back(p);
  MemBufferOutputBuffer out(16);
  EXPECT_EQ(WritePackagesToXML(name, assemblies, version, out), expected);
  return Bytes(out);
}

// ---------------------------------------------------------------------------
// Single assemblies

TEST(AssemblyXml, ANewWriterHasWrittenTheDeclarationOnly) {
  MemBufferOutputBuffer out(0);
  { AssemblyXmlWriter writer(out, 1); }
  // The writer is already destroyed, so this also shows that its destructor adds nothing.
  EXPECT_EQ(Bytes(out), kDeclaration);
  // The expected documents all use kDeclaration, so a change to the constant itself would go
  // unseen without this fixed length.
  EXPECT_EQ(Bytes(out).size(), 56u);
}

TEST(AssemblyXml, BareAssemblyIsOneShortLine) {
  Packages packages;
  IuxAssembly* p = packages.Add(u"Base");
  EXPECT_EQ(PackageXml(p, 1), Doc(Bare("Base")));
  // Version 0 gives the same bytes as version 1, with no wrapper element.
  EXPECT_EQ(PackageXml(p, 0), Doc(Bare("Base")));
}

TEST(AssemblyXml, EveryAttributeInOrderAndDependenciesSortedIgnoringCase) {
  Packages packages;
  Fields f;
  f.identity = u"App";
  // Written in upper case with leading zeros kept, so 0x0A1B2C3D gives 0A1B2C3D. The eight single
  // bytes are split into two and six: 8293-A4B5C6D7E8F9.
  f.handler = {0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
  f.name = u"Application";
  f.owner = u"Ops";
  f.signature = u"SIG-1";
  f.version = u"2.3.4";
  f.destinationPath = u"/c/apps/app";
  f.dependencies = {u"zeta", u"Alpha", u"beta"};
  f.metaData = {0x12, 0x34};
  IuxAssembly* p = packages.Add(f);
  const std::string assembly =
      "<Assembly Identity=\"App\" HandlerID=\"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\" "
      "Name=\"Application\" Owner=\"Ops\" Signature=\"SIG-1\" Version=\"2.3.4\" "
      "DestinationPath=\"/c/apps/app\" CustomMetaData=\"%D1\">\n"
      "\t<Dependency Identity=\"Alpha\" />\n"
      "\t<Dependency Identity=\"beta\" />\n"
      "\t<Dependency Identity=\"zeta\" />\n"
      "</Assembly>\n";
  EXPECT_EQ(PackageXml(p, 1), Doc(assembly));
}

// The fields that are set keep their fixed order and the gaps leave no trace. The handler id is
// the exception, as it appears even when null.
TEST(AssemblyXml, EmptyFieldsAreLeftOutEachOnItsOwn) {
  Packages packages;
  Fields f;
  f.identity = u"A";
  f.owner = u"o";
  f.destinationPath = u"d";
  EXPECT_EQ(PackageXml(packages.Add(f), 1),
            Doc(std::string("<Assembly Identity=\"A\" ") + kNullHandler +
                " Owner=\"o\" DestinationPath=\"d\" />\n"));
}

TEST(AssemblyXml, FormatVersionTwoOrMoreWrapsInAssemblies) {
  Packages packages;
  Fields f;
  f.identity = u"A";
  f.dependencies = {u"B"};
  IuxAssembly* p = packages.Add(f);
  // The wrapper pushes the assembly and its dependencies one tab deeper. This part is the same for
  // each version from 2 up; only the number in the root changes.
  const std::string inner = std::string("\t<Assembly Identity=\"A\" ") + kNullHandler +
                            ">\n\t\t<Dependency Identity=\"B\" />\n\t</Assembly>\n";
  EXPECT_EQ(PackageXml(p, 2), Doc("<Assemblies Version=\"2\">\n" + inner + "</Assemblies>\n"));
  EXPECT_EQ(PackageXml(p, 7), Doc("<Assemblies Version=\"7\">\n" + inner + "</Assemblies>\n"));
  // Versions are unsigned 32-bit numbers.
  EXPECT_EQ(PackageXml(p, 0xFFFFFFFFu),
            Doc("<Assemblies Version=\"4294967295\">\n" + inner + "</Assemblies>\n"));
}

TEST(AssemblyXml, MarkupCharactersAndWhiteSpaceOtherThanTheSpaceAreEscaped) {
  Packages packages;
  Fields f;
  f.identity = u"a&b'c";
  // An XML parser turns literal tabs and line breaks in attribute values into spaces. Only
  // character references bring them back unchanged.
  f.name = u"x\ty\r\nz";
  f.owner = u"<\"q\">";
  f.dependencies = {u"d&<"};
  IuxAssembly* p = packages.Add(f);
  EXPECT_EQ(PackageXml(p, 1),
            Doc(std::string("<Assembly Identity=\"a&amp;b&apos;c\" ") + kNullHandler +
                " Name=\"x&#9;y&#13;&#10;z\" Owner=\"&lt;&quot;q&quot;&gt;\">\n"
                "\t<Dependency Identity=\"d&amp;&lt;\" />\n</Assembly>\n"));
}

TEST(AssemblyXml, WideTextIsWrittenAsUtf8) {
  Packages packages;
  Fields f;
  f.identity = u"Gr\u00F6\u00DFe";
  f.name = u"\u4E2D\u6587";
  IuxAssembly* p = packages.Add(f);
  // The literal is split after \x9F because a hex escape takes in all hex digits that follow, and
  // the "e" of the word is one.
  EXPECT_EQ(PackageXml(p, 1),
            Doc(std::string("<Assembly Identity=\"Gr\xC3\xB6\xC3\x9F"
                            "e\" ") +
                kNullHandler + " Name=\"\xE4\xB8\xAD\xE6\x96\x87\" />\n"));
}

// The bytes are cut into groups of six bits, high bits first, and 33 is added to each. 0x12 0x34
// gives 4, 35 and 16, the last filled up with zero bits, hence "%D1". One leftover byte makes two
// characters and two make three, without padding.
TEST(AssemblyXml, CustomMetaDataInSixBitText) {
  struct Case {
    std::vector<uint8_t> bytes;
    // Holds the text as it appears in the document, already escaped, because it is pasted into the
    // expected line unchanged.
    const char* attribute;  // null: no attribute
  };
  const Case cases[] = {
      {{}, nullptr},
      {{0x00}, "!!"},
      {{0xFF}, "`Q"},
      {{0x00, 0x00, 0x00}, "!!!!"},
      {{0xFF, 0xFF, 0xFF}, "````"},
      {{0x12, 0x34}, "%D1"},
      {{0x00, 0x00, 0x00, 0xFF}, "!!!!`Q"},
      // The values 1, 5, 6, 27 and 29 are the quote, ampersand, apostrophe
      // and angle brackets, which the attribute escapes.
      {{0x04, 0x51, 0x9B, 0x74}, "&quot;&amp;&apos;&lt;&gt;!"},
  };
  for (const Case& c : cases) {
    Packages packages;
    Fields f;
    f.identity = u"M";
    f.metaData = c.bytes;
    std::string expected = std::string("<Assembly Identity=\"M\" ") + kNullHandler;
    if (c.attribute != nullptr) expected += std::string(" CustomMetaData=\"") + c.attribute + "\"";
    expected += " />\n";
    EXPECT_EQ(PackageXml(packages.Add(f), 1), Doc(expected)) << c.bytes.size() << " bytes";
  }
}

// ---------------------------------------------------------------------------
// Master registries

TEST(MasterRegistryXml, NoAssembliesIsTheRootInShortForm) {
  EXPECT_EQ(RegistryXml(WString(u"Target"), {}),
            Doc("<MasterRegistry Name=\"Target\" Version=\"1\" />\n"));
  // An empty registry name is still written as Name="", unlike the empty optional attributes of an
  // assembly.
  EXPECT_EQ(RegistryXml(WString(), {}, S_OK, 2),
            Doc("<MasterRegistry Name=\"\" Version=\"2\" />\n"));

  MemBufferOutputBuffer out(0);
  EXPECT_EQ(WriteGraphToXML(WString(u"T"), AssemblyNodeMap(), 1, out), S_OK);
  EXPECT_EQ(Bytes(out), Doc("<MasterRegistry Name=\"T\" Version=\"1\" />\n"));
}

TEST(MasterRegistryXml, OneAssemblyWithOneDependency) {
  Packages packages;
  Fields f;
  f.identity = u"A";
  f.dependencies = {u"B"};
  // Even at version 1 the assembly is indented below the registry root, and its dependencies one
  // level further.
  EXPECT_EQ(RegistryXml(WString(u"R"), {packages.Add(f)}),
            Doc(std::string("<MasterRegistry Name=\"R\" Version=\"1\">\n"
                            "\t<Assembly Identity=\"A\" ") +
                kNullHandler +
                ">\n"
                "\t\t<Dependency Identity=\"B\" />\n"
                "\t</Assembly>\n"
                "</MasterRegistry>\n"));
}

TEST(MasterRegistryXml, SeveralAssembliesInArrayOrderWhateverTheVersion) {
  Packages packages;
  // C, a, B is sorted neither with case nor without it, so output in this order can only follow
  // the array.
  IuxAssembly* c = packages.Add(u"C");
  IuxAssembly* a = packages.Add(u"a");
  IuxAssembly* b = packages.Add(u"B");
  const std::string body = "\t" + Bare("C") + "\t" + Bare("a") + "\t" + Bare("B");
  EXPECT_EQ(RegistryXml(WString(u"R&D"), {c, a, b}),
            Doc("<MasterRegistry Name=\"R&amp;D\" Version=\"1\">\n" + body +
                "</MasterRegistry>\n"));
  // No Assemblies element inside a registry of a later version.
  EXPECT_EQ(RegistryXml(WString(u"R"), {c, a, b}, S_OK, 2),
            Doc("<MasterRegistry Name=\"R\" Version=\"2\">\n" + body + "</MasterRegistry>\n"));
}

TEST(MasterRegistryXml, GraphIsWrittenInIdentityOrderIgnoringCase) {
  host_test::TestGraph graph;
  graph.Link(u"app", u"Lib");
  graph[u"Base"];
  graph[u"zed"];
  AssemblyNodeMap map;
  // Inserted out of order, so insertion order cannot explain the result. A comparison that minds
  // case would also fail, as it puts Base and Lib before app.
  for (const char16_t* id : {u"zed", u"app", u"Lib", u"Base"}) {
    AssemblyNode* node = graph[id];
    map.emplace(node->IdentityRef(), node);
  }
  MemBufferOutputBuffer out(0);
  EXPECT_EQ(WriteGraphToXML(WString(u"Graph"), map, 1, out), S_OK);
  // The dependencies come from the assemblies, not from the node links.
  EXPECT_EQ(Bytes(out), Doc("<MasterRegistry Name=\"Graph\" Version=\"1\">\n\t" + Bare("app") +
                            "\t" + Bare("Base") + "\t" + Bare("Lib") + "\t" + Bare("zed") +
                            "</MasterRegistry>\n"));
}

// ---------------------------------------------------------------------------
// What reaches the caller's buffer

TEST(AssemblyXmlOutput, EachCallLeavesItsBytesInTheBuffer) {
  Packages packages;
  Fields f;
  f.identity = u"A";
  f.dependencies = {u"B"};
  IuxAssembly* a = packages.Add(f);
  MemBufferOutputBuffer out(0);
  AssemblyXmlWriter writer(out, 1);
  // Read while the writer is still alive: bytes have to arrive without a flush or the writer's
  // destruction.
  EXPECT_EQ(Bytes(out), kDeclaration);
  // Leaves the Assembly element open after its dependencies. The caller has to close it, and the
  // end tag appears only with EndElement below.
  ASSERT_EQ(writer.WriteAssemblyContent(a), S_OK);
  const std::string open = std::string("<Assembly Identity=\"A\" ") + kNullHandler +
                           ">\n\t<Dependency Identity=\"B\" />\n";
  EXPECT_EQ(Bytes(out), Doc(open));
  writer.EndElement();
  EXPECT_EQ(Bytes(out), Doc(open + "</Assembly>\n"));
}

TEST(AssemblyXmlOutput, BytesBeforeAnExceptionReachTheBuffer) {
  Packages packages;
  IuxAssembly* good = packages.Add(u"Good");
  Fields f;
  f.identity = u"Bad";
  // XML 1.0 does not allow U+0001, so writing this attribute throws.
  f.owner = u"\u0001";
  IuxAssembly* bad = packages.Add(f);
  Vector<IuxAssembly*> assemblies;
  assemblies.push_back(good);
  assemblies.push_back(bad);
  MemBufferOutputBuffer out(0);
  EXPECT_THROW(WritePackagesToXML(WString(u"R"), assemblies, 1, out),
               qo::vok::exception::InvalidArgument2);
  // Attributes are written one by one, and Owner comes after the identity and the handler id. The
  // output therefore stops inside the start tag, and the registry is not closed as it would be
  // after an error code.
  EXPECT_EQ(Bytes(out), Doc("<MasterRegistry Name=\"R\" Version=\"1\">\n\t" + Bare("Good") +
                            "\t<Assembly Identity=\"Bad\" " + kNullHandler));
}

TEST(AssemblyXmlOutput, LongValuesAndLongDocumentsComeOutWhole) {
  Packages packages;
  Fields f;
  f.identity = u"Long";
  f.name = std::u16string(10000, u'n');
  f.metaData.assign(9000, 0);  // 12000 characters of '!'
  IuxAssembly* p = packages.Add(f);
  EXPECT_EQ(PackageXml(p, 1), Doc(std::string("<Assembly Identity=\"Long\" ") + kNullHandler +
                                  " Name=\"" + std::string(10000, 'n') + "\" CustomMetaData=\"" +
                                  std::string(12000, '!') + "\" />\n"));

  std::vector<IuxAssembly*> many;
  std::string body;
  // The identities must all differ, because a repeat would end the list early. Adding 1000 gives
  // each number four digits, from 1000 to 1299.
  for (int i = 0; i < 300; ++i) {
    const std::string id = "Assembly." + std::to_string(1000 + i);
    many.push_back(packages.Add(std::u16string(id.begin(), id.end()).c_str()));
    body += "\t" + Bare(id);
  }
  EXPECT_EQ(RegistryXml(WString(u"R"), many),
            Doc("<MasterRegistry Name=\"R\" Version=\"1\">\n" + body + "</MasterRegistry>\n"));
}

// ---------------------------------------------------------------------------
// Failures

TEST(AssemblyXmlFailure, EmptyIdentityWritesNothing) {
  Packages packages;
  // The identity is left empty while other fields are set, so the refusal comes from the identity
  // alone.
  Fields f;
  f.name = u"no identity";
  f.dependencies = {u"B"};
  IuxAssembly* p = packages.Add(f);
  EXPECT_EQ(PackageXml(p, 1, VEXO_E_BAD_IDENTITY), kDeclaration);
  // Nothing was written inside the root, so it closes in short form as for an empty list.
  EXPECT_EQ(RegistryXml(WString(u"R"), {p}, VEXO_E_BAD_IDENTITY),
            Doc("<MasterRegistry Name=\"R\" Version=\"1\" />\n"));
  // The wrapper is closed around the refused assembly.
  EXPECT_EQ(PackageXml(p, 2, VEXO_E_BAD_IDENTITY), Doc("<Assemblies Version=\"2\" />\n"));
}

TEST(AssemblyXmlFailure, RepeatedIdentityInOtherCaseEndsTheList) {
  Packages packages;
  IuxAssembly* first = packages.Add(u"Lib.Core");
  IuxAssembly* other = packages.Add(u"other");
  IuxAssembly* again = packages.Add(u"LIB.core");
  IuxAssembly* later = packages.Add(u"later");
  // The error stops the list and does not skip the entry: "other" is written and "later" is not,
  // although it is valid. The root is still closed.
  EXPECT_EQ(RegistryXml(WString(u"R"), {first, other, again, later}, VEXO_E_BAD_IDENTITY),
            Doc("<MasterRegistry Name=\"R\" Version=\"1\">\n\t" + Bare("Lib.Core") + "\t" +
                Bare("other") + "</MasterRegistry>\n"));
  // The same package twice is a repeat too.
  EXPECT_EQ(RegistryXml(WString(u"R"), {first, first}, VEXO_E_BAD_IDENTITY),
            Doc("<MasterRegistry Name=\"R\" Version=\"1\">\n\t" + Bare("Lib.Core") +
                "</MasterRegistry>\n"));
}

TEST(AssemblyXmlFailure, NullEntryEndsTheListWithAPointerError) {
  Packages packages;
  IuxAssembly* a = packages.Add(u"A");
  IuxAssembly* b = packages.Add(u"B");
  // B is valid but comes after the null entry, so it is not written.
  EXPECT_EQ(RegistryXml(WString(u"R"), {a, nullptr, b}, E_POINTER),
            Doc("<MasterRegistry Name=\"R\" Version=\"1\">\n\t" + Bare("A") +
                "</MasterRegistry>\n"));
  EXPECT_EQ(PackageXml(nullptr, 1, E_POINTER), kDeclaration);
}

TEST(AssemblyXmlFailure, NodesWithoutAssemblyOrNull) {
  MemBufferOutputBuffer out(0);
  AssemblyXmlWriter writer(out, 1);
  EXPECT_EQ(writer.WriteNode(nullptr), E_POINTER);

  CQOComObject<AssemblyNode>* bare = nullptr;
  ASSERT_EQ(CQOComObject<AssemblyNode>::CreateInstance(&bare), S_OK);
  // CreateInstance hands out the object with a count of zero, so this takes the first reference.
  // The Release at the end matches it and must return 0.
  bare->AddRef();
  ASSERT_EQ(bare->SetIdentity(u"Bare"), S_OK);
  // A node without an assembly is E_FAIL, while a null node is E_POINTER. Neither adds a byte.
  EXPECT_EQ(writer.WriteNode(bare), E_FAIL);
  EXPECT_EQ(Bytes(out), kDeclaration);

  host_test::TestGraph graph;
  {
    // Scoped so that the map is gone before the reference counts are checked, and nothing it holds
    // can affect them.
    AssemblyNodeMap map;
    map.emplace(WString(u"A"), graph[u"A"]);
    // Stands between two good nodes, so the output shows that A is kept, C is not reached and the
    // root is closed.
    map.emplace(WString(u"Bare"), bare);
    map.emplace(WString(u"C"), graph[u"C"]);
    MemBufferOutputBuffer registry(0);
    EXPECT_EQ(WriteGraphToXML(WString(u"G"), map, 1, registry), E_FAIL);
    EXPECT_EQ(Bytes(registry), Doc("<MasterRegistry Name=\"G\" Version=\"1\">\n\t" + Bare("A") +
                                   "</MasterRegistry>\n"));
  }
  // Writing took no reference that it kept.
  EXPECT_EQ(testing_support::RefCount(graph[u"A"]), 1u);
  EXPECT_EQ(bare->Release(), 0u);
}

TEST(AssemblyXmlFailure, AFailingGetterEndsTheCallWithItsCodeAndWritesNothing) {
  // Includes kNone as the control run in which no getter fails. As it is also the upper bound,
  // kNone has to stay the last enumerator, or getters behind it would not be tested.
  for (int i = 0; i <= static_cast<int>(Getter::kNone); ++i) {
    const Getter g = static_cast<Getter>(i);
    Packages packages;
    Fields f;
    f.identity = u"Full";
    f.name = u"n";
    f.owner = u"o";
    f.signature = u"s";
    f.version = u"v";
    f.destinationPath = u"p";
    f.dependencies = {u"D1", u"D2"};
    f.metaData = {1, 2, 3};
    IuxAssembly* inner = packages.Add(f);
    FailingAssembly failing(inner, g);
    MemBufferOutputBuffer out(0);
    AssemblyXmlWriter writer(out, 1);
    if (g == Getter::kNone) {
      EXPECT_EQ(writer.WriteAssembly(&failing), S_OK);
      EXPECT_NE(Bytes(out), kDeclaration);
      continue;
    }
    // Whatever was taken before the failure is given back (LeakSanitizer).
    EXPECT_EQ(writer.WriteAssembly(&failing), FailingAssembly::kCode) << "getter " << i;
    // Holds for whichever getter fails, so the writer has to read all values before it writes the
    // start tag. Writing attributes as they are fetched would leave a partial element here.
    EXPECT_EQ(Bytes(out), kDeclaration) << "getter " << i;
    // A refused assembly was not recorded as written.
    FailingAssembly working(inner, Getter::kNone);
    // Same writer and same identity as the failed attempt. Had that attempt been recorded, this
    // would be refused as a repeat with VEXO_E_BAD_IDENTITY.
    EXPECT_EQ(writer.WriteAssembly(&working), S_OK) << "getter " << i;
  }
}

TEST(AssemblyXmlFailure, XmlWriterFailuresPassThroughAndLeakNothing) {
  Packages packages;
  Fields f;
  f.identity = u"ok";
  // U+0007 is not allowed in XML either. The throw comes after the getters have handed over their
  // copies, so unwinding has to free the strings, the dependency list and the metadata.
  f.name = u"bell\u0007";
  f.dependencies = {u"D"};
  f.metaData = {9};
  IuxAssembly* p = packages.Add(f);
  MemBufferOutputBuffer out(0);
  EXPECT_THROW(WritePackageToXML(p, 1, out), qo::vok::exception::InvalidArgument2);

  AssemblyXmlWriter writer(out, 1);
  // A new writer has no open element, so there is nothing to close.
  EXPECT_THROW(writer.EndElement(), qo::vok::exception::InvalidOperation2);
}

TEST(AssemblyXmlFailure, EmptyAndRepeatedIdentitiesFreeTheirCopies) {
  // Every refusal path gives the identity string back (LeakSanitizer).
  Packages packages;
  IuxAssembly* empty = packages.Add(u"");
  IuxAssembly* a = packages.Add(u"Same");
  IuxAssembly* b = packages.Add(u"SAME");
  MemBufferOutputBuffer out(0);
  AssemblyXmlWriter writer(out, 1);
  EXPECT_EQ(writer.WriteAssembly(empty), VEXO_E_BAD_IDENTITY);
  // A refusal does not spoil the writer: after the empty identity it still accepts a good package.
  // Ending the run at the first error is left to the list functions.
  EXPECT_EQ(writer.WriteAssembly(a), S_OK);
  EXPECT_EQ(writer.WriteAssembly(b), VEXO_E_BAD_IDENTITY);
  // The same package again is refused like another one with an equal identity, so the document
  // holds a single element.
  EXPECT_EQ(writer.WriteAssembly(a), VEXO_E_BAD_IDENTITY);
  EXPECT_EQ(Bytes(out), Doc(Bare("Same")));
}

}  // namespace

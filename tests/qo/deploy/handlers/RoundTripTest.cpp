// What the writer writes, the reader reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegistryTestSupport.h"
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/deploy/handlers/XMLAssemblyParser.h"
#include "qo/vok/OutputBuffer.h"
#include "testing/Packages.h"

namespace {

using qo::deploy::handlers::XMLAssemblyParser;
using registry_test::Fields;
using registry_test::Parse;

// All sixteen bytes differ, so bytes swapped or dropped between writer and reader change the
// value.
const GUID kHandler = {0xA1B2C3D4, 0xE5F6, 0x0718, {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90}};

// Owns one reference to each package in list and releases it at the end. The list is public
// because the tests hand it straight to the writer.
class Packages {
 public:
  ~Packages() {
    for (IuxAssembly* p : list) p->Release();
  }
  IuxAssembly* add(const std::u16string& identity) {
    IuxAssembly* p = testing_support::NewPackage(identity.c_str());
    list.push_back(p);
    return p;
  }
  qo::vok::Vector<IuxAssembly*> list;
};

std::string Text(const qo::vok::MemBufferOutputBuffer& out) {
  const qo::vok::AutoBuffer& b = out.buffer();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The low byte of the sum makes the pattern: n = 2 gives 17 and 168. As 151 is odd, any 256
// consecutive bytes are all different, and n moves the starting value, so shifted or cut data does
// not pass for the original.
std::vector<uint8_t> MetaData(uint32_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 151 + n * 7 + 3);
  return bytes;
}

// Sets everything except the identity and the dependencies, which are left to the test. A failed
// ASSERT leaves only this function; the calling test goes on.
void Fill(IuxAssembly* p, const std::u16string& text, uint32_t metadata) {
  ASSERT_EQ(p->SetName((u"name " + text).c_str()), S_OK);
  ASSERT_EQ(p->SetOwner((u"owner " + text).c_str()), S_OK);
  ASSERT_EQ(p->SetSignature((u"sig " + text).c_str()), S_OK);
  ASSERT_EQ(p->SetVersion(u"1.0.2"), S_OK);
  ASSERT_EQ(p->SetDestinationPath((u"/c/qo-rt/" + text).c_str()), S_OK);
  ASSERT_EQ(p->SetHandlerId(kHandler), S_OK);
  const std::vector<uint8_t> bytes = MetaData(metadata);
  ASSERT_EQ(p->SetCustomMetaData(bytes.data(), metadata), S_OK);
}

// The expected values are read back from the written package, not repeated as constants, so both
// sides pass through the same getters. The handler is compared as text, which makes a mismatch
// readable.
void ExpectSame(const Fields& read, IuxAssembly* written, const std::string& what) {
  const Fields w = registry_test::Read(written);
  EXPECT_EQ(read.identity, w.identity) << what;
  EXPECT_EQ(read.name, w.name) << what;
  EXPECT_EQ(read.owner, w.owner) << what;
  EXPECT_EQ(read.signature, w.signature) << what;
  EXPECT_EQ(read.version, w.version) << what;
  EXPECT_EQ(read.destinationPath, w.destinationPath) << what;
  EXPECT_EQ(registry_test::HandlerText(read.handler), registry_test::HandlerText(w.handler)) << what;
  EXPECT_EQ(read.dependencies, w.dependencies) << what;
  EXPECT_EQ(read.metadata, w.metadata) << what;
}

// A registry of packages whose metadata has every length from 0 to past a
// parse chunk, with markup characters and dependencies, in both format
// versions (plain ASCII text, which both conversions read alike).
TEST(RegistryRoundTrip, MasterRegistryWithMetaDataOfEveryLength) {
  Packages packages;
  // Goes one by one up to 300 and then in steps of 97, ending at 2046, which makes 319 packages
  // without testing every long length.
  for (uint32_t n = 0; n <= 2060; n = n < 300 ? n + 1 : n + 97) {
    // Identities must not repeat in one registry, even in different case. The two letters fix n
    // modulo 676 and the run of x tells blocks of 260 apart, so together they are unique: n = 27
    // gives B, 7, a single x and b.
    const std::u16string id = u"pkg<" + std::u16string(1, static_cast<char16_t>(u'A' + n % 26)) +
                              u"&'\"" + std::u16string(1, static_cast<char16_t>(u'0' + n % 10)) +
                              u">" + std::u16string(n / 260 + 1, u'x') + u"." +
                              std::u16string(1, static_cast<char16_t>(u'a' + n / 26 % 26));
    IuxAssembly* p = packages.add(id);
    Fill(p, id, n);
    // The two conditions overlap to give every mix: n = 0 has no dependency, 1 only the first, 2
    // only the second, and 5 both.
    if (n % 4 == 1) {
      ASSERT_EQ(p->AddDependency(u"dep&one"), S_OK);
    }
    if (n % 3 == 2) {
      ASSERT_EQ(p->AddDependency(u"Dep.Two"), S_OK);
    }
  }
  for (uint32_t version : {1u, 2u}) {
    qo::vok::MemBufferOutputBuffer out(0);
    ASSERT_EQ(qo::deploy::WritePackagesToXML(u"Target <1> & 'co'", packages.list, version, out),
              S_OK);
    const Parse r(Text(out));
    ASSERT_EQ(r.hr, S_OK) << version;
    EXPECT_EQ(r.registryName(), u"Target <1> & 'co'");
    // Must stop the test on a mismatch, since the loop uses the same index on both lists.
    ASSERT_EQ(r.count(), packages.list.size());
    for (uint32_t i = 0; i < r.count(); ++i) {
      ExpectSame(r.at(i), packages.list[i], "version " + std::to_string(version) + " #" +
                                                std::to_string(i));
    }
  }
}

// From version 2 on text is UTF-8 both ways.
TEST(RegistryRoundTrip, WideTextFromVersionTwo) {
  Packages packages;
  // Covers UTF-8 sequences of one, two and three bytes. U+FFFD is also what decoders commonly put
  // in place of bad input, and here it has to survive as ordinary text.
  const std::u16string text = u"\u00E9\u20AC\u4E2D\uFFFD~";
  Fill(packages.add(u"id " + text), text, 5);
  qo::vok::MemBufferOutputBuffer out(0);
  ASSERT_EQ(qo::deploy::WritePackagesToXML(qo::vok::WString(text.c_str()), packages.list, 2, out),
            S_OK);
  const Parse r(Text(out));
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.registryName(), text);
  ASSERT_EQ(r.count(), 1u);
  ExpectSame(r.at(0), packages.list[0], "wide");
}

// A reader makes a space of every raw TAB, LF and CR in an attribute; the
// writer's references bring them back.
TEST(RegistryRoundTrip, WhiteSpaceOtherThanTheSpaceComesBack) {
  // Besides single characters this has a CR LF pair, which must not fold into one line end, and
  // two spaces in a row, which must not collapse into one.
  const std::u16string text = u"a\tb\nc\rd\r\ne  f";
  for (uint32_t version : {1u, 2u}) {
    Packages packages;
    IuxAssembly* p = packages.add(u"id\t" + text);
    Fill(p, text, 3);
    ASSERT_EQ(p->AddDependency((u"dep\n" + text).c_str()), S_OK);
    qo::vok::MemBufferOutputBuffer out(0);
    ASSERT_EQ(qo::deploy::WritePackagesToXML(qo::vok::WString(text.c_str()), packages.list,
                                             version, out),
              S_OK);
    const Parse r(Text(out));
    ASSERT_EQ(r.hr, S_OK) << version;
    EXPECT_EQ(r.registryName(), text);
    ASSERT_EQ(r.count(), 1u);
    ExpectSame(r.at(0), p, "version " + std::to_string(version));
  }
}

// The single-assembly forms: bare below version 2, inside Assemblies from 2.
TEST(RegistryRoundTrip, SingleAssemblyDocuments) {
  // Version 3 is included to show that the wrapped form holds beyond version 2 itself.
  for (uint32_t version : {1u, 2u, 3u}) {
    Packages packages;
    IuxAssembly* p = packages.add(u"single");
    Fill(p, u"one", 4);
    ASSERT_EQ(p->AddDependency(u"other"), S_OK);
    qo::vok::MemBufferOutputBuffer out(0);
    ASSERT_EQ(qo::deploy::WritePackageToXML(p, version, out), S_OK);
    const Parse r(Text(out));
    ASSERT_EQ(r.hr, S_OK) << version;
    // A single-assembly document carries no registry name, so the reader must leave it empty.
    EXPECT_TRUE(r.registryName().empty());
    ASSERT_EQ(r.count(), 1u);
    ExpectSame(r.at(0), p, "single " + std::to_string(version));
  }
}

TEST(RegistryRoundTrip, EmptyRegistry) {
  const qo::vok::Vector<IuxAssembly*> none;
  qo::vok::MemBufferOutputBuffer out(0);
  ASSERT_EQ(qo::deploy::WritePackagesToXML(u"empty", none, 2, out), S_OK);
  const Parse r(Text(out));
  // A registry without packages is a success with a count of 0, and its name is still read.
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.count(), 0u);
  EXPECT_EQ(r.registryName(), u"empty");
}

}  // namespace

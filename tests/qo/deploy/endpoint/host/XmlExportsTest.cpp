// The XML exports and the version strings, as a caller sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "XmlTestSupport.h"
#include "qo/BuildInfo.h"
#include "testing/CallerOwned.h"
#include "testing/WideText.h"
#include "vexo/vexo_host_end.h"

namespace {

using host_test::Fields;
using host_test::Packages;
using testing_support::Take;
using qo::vok::WChar;

using testing_support::Wide;

const std::u16string kDeclaration = Wide(host_test::kDeclaration);
const std::u16string kNullHandler = Wide(host_test::kNullHandler);

// This address is only compared and must never be dereferenced. Being neither null nor a likely
// result, it shows up a call that clears its out parameter as well as one that stores text in it.
WChar* const kUntouched = reinterpret_cast<WChar*>(static_cast<uintptr_t>(0x1234));

TEST(XmlExports, NullArgumentsAreRefusedAndNothingIsHandedOut) {
  Packages packages;
  IuxAssembly* p = packages.Add(u"A");
  WChar* xml = kUntouched;
  EXPECT_EQ(WriteAssemblyPackageToXML(nullptr, &xml), E_POINTER);
  EXPECT_EQ(WriteAssemblyPackageToXML(p, nullptr), E_POINTER);
  // A count of 0 does not excuse a null array: the pointer is refused even though there would be
  // nothing to read from it.
  EXPECT_EQ(WriteAssemblyPackagesToXML(nullptr, 0, u"R", &xml), E_POINTER);
  EXPECT_EQ(WriteAssemblyPackagesToXML(&p, 1, u"R", nullptr), E_POINTER);
  EXPECT_EQ(xml, kUntouched);
}

TEST(XmlExports, OnePackageIsABareAssemblyAsCallerOwnedText) {
  Packages packages;
  // Owner, signature, version and destination path stay empty here, and the expected text has no
  // attribute for them. HandlerID is expected even though the handler is the null GUID.
  Fields f;
  f.identity = u"Gr\u00F6\u00DFe";
  f.name = u"\u4E2D";
  f.dependencies = {u"Dep"};
  IuxAssembly* p = packages.Add(f);
  WChar* xml = nullptr;
  ASSERT_EQ(WriteAssemblyPackageToXML(p, &xml), S_OK);
  // Characters come back as themselves, not as their UTF-8 bytes.
  EXPECT_EQ(Take(xml), kDeclaration + u"<Assembly Identity=\"Gr\u00F6\u00DFe\" " + kNullHandler +
                           u" Name=\"\u4E2D\">\n\t<Dependency Identity=\"Dep\" />\n</Assembly>\n");
}

TEST(XmlExports, PackagesAreAMasterRegistryOfVersionOne) {
  Packages packages;
  // The expected document keeps this order. Sorting without regard to case would put "a" first, so
  // the pair shows that the list is not rearranged that way.
  IuxAssembly* list[] = {packages.Add(u"B"), packages.Add(u"a")};
  WChar* xml = nullptr;
  ASSERT_EQ(WriteAssemblyPackagesToXML(list, 2, u"Target", &xml), S_OK);
  EXPECT_EQ(Take(xml), kDeclaration + u"<MasterRegistry Name=\"Target\" Version=\"1\">\n" +
                           u"\t<Assembly Identity=\"B\" " + kNullHandler + u" />\n" +
                           u"\t<Assembly Identity=\"a\" " + kNullHandler + u" />\n" +
                           u"</MasterRegistry>\n");

  // Unlike a null array, a null name is accepted and comes out as an empty Name attribute. With a
  // count of 0 the two pointers in list are ignored and the root element closes itself.
  ASSERT_EQ(WriteAssemblyPackagesToXML(list, 0, nullptr, &xml), S_OK);
  EXPECT_EQ(Take(xml), kDeclaration + u"<MasterRegistry Name=\"\" Version=\"1\" />\n");
}

TEST(XmlExports, WriterFailuresAreEFailAndHandOutNothing) {
  Packages packages;
  IuxAssembly* noIdentity = packages.Add(u"");
  IuxAssembly* a = packages.Add(u"Lib");
  // This differs from "Lib" only in case, which is enough for the two to count as the same
  // identity when they share a list below.
  IuxAssembly* again = packages.Add(u"LIB");
  Fields f;
  f.identity = u"ctl";
  f.owner = u"\u0001";  // no XML form
  IuxAssembly* unwritable = packages.Add(f);

  // One sentinel serves all five failing calls and is not reset between them, so the single check
  // at the end covers every one.
  WChar* xml = kUntouched;
  EXPECT_EQ(WriteAssemblyPackageToXML(noIdentity, &xml), E_FAIL);
  EXPECT_EQ(WriteAssemblyPackageToXML(unwritable, &xml), E_FAIL);
  IuxAssembly* repeated[] = {a, again};
  EXPECT_EQ(WriteAssemblyPackagesToXML(repeated, 2, u"R", &xml), E_FAIL);
  IuxAssembly* withNull[] = {a, nullptr};
  EXPECT_EQ(WriteAssemblyPackagesToXML(withNull, 2, u"R", &xml), E_FAIL);
  IuxAssembly* withBad[] = {unwritable};
  EXPECT_EQ(WriteAssemblyPackagesToXML(withBad, 1, u"R", &xml), E_FAIL);
  EXPECT_EQ(xml, kUntouched);
}

TEST(VersionStrings, NineKeyValueStringsThenNull) {
  // The order matters: the index of a key is also its index in the returned array and in values,
  // so 2 is the product name, 3 the file name, and 5 and 6 the two versions.
  const char* const keys[] = {
      "nQOVersion_CompanyName",      "nQOVersion_LegalCopyright", "nQOVersion_ProductName",
      "nQOVersion_OriginalFilename", "nQOVersion_FileDescription", "nQOVersion_ProductVersion",
      "nQOVersion_FileVersion",      "nQOVersion_InternalName",   "nQOVersion_Comments"};
  const char* const* strings = nQOVersion_VEXO_HOST_END_getVersionStringArray();
  ASSERT_NE(strings, nullptr);
  // A second call must return the very same array, not a new one built for each caller.
  EXPECT_EQ(strings, nQOVersion_VEXO_HOST_END_getVersionStringArray());
  std::vector<std::string> values;
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(strings[i], nullptr) << i;
    const std::string entry(strings[i]);
    const std::string prefix = std::string(keys[i]) + "=";
    // This has to stop the test on a mismatch, because substr throws when the entry is shorter
    // than the prefix. For the product name the prefix has 23 characters, and what follows them is
    // the value.
    ASSERT_EQ(entry.compare(0, prefix.size(), prefix), 0) << entry;
    values.push_back(entry.substr(prefix.size()));
    EXPECT_FALSE(values.back().empty()) << keys[i];
  }
  EXPECT_EQ(strings[9], nullptr);
  EXPECT_EQ(values[2], "vexo host endpoint");
  EXPECT_EQ(values[3], "libvexohostend.so");
  EXPECT_EQ(values[5], QO_BUILD_VERSION);
  EXPECT_EQ(values[6], QO_BUILD_VERSION);
}

}  // namespace

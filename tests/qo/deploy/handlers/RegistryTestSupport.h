// Helpers of the reader tests: a parse whose packages are released with it,
// and the fields of a package read back as plain values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/CallerOwned.h"
#include "qo/deploy/handlers/XMLAssemblyParser.h"
#include "qo/vok/Guid.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Vector.h"

namespace registry_test {

using qo::deploy::handlers::XMLAssemblyParser;

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";
const char kHandler[] = "{0123ABCD-4567-89EF-0123-456789ABCDEF}";

struct Fields {
  std::u16string identity, name, owner, signature, version, destinationPath;
  GUID handler;
  std::vector<std::u16string> dependencies;
  std::vector<uint8_t> metadata;
};

// Goes through the public getters only. Each string handed out belongs to the caller and is passed
// to Take before s is used for the next one; the dependency list and the metadata block have their
// own counterparts. A failed expectation does not stop the remaining reads.
inline Fields Read(IuxAssembly* p) {
  Fields f;
  qo::vok::WChar* s = nullptr;
  EXPECT_EQ(p->GetIdentity(&s), S_OK);
  f.identity = testing_support::Take(s);
  EXPECT_EQ(p->GetName(&s), S_OK);
  f.name = testing_support::Take(s);
  EXPECT_EQ(p->GetOwner(&s), S_OK);
  f.owner = testing_support::Take(s);
  EXPECT_EQ(p->GetSignature(&s), S_OK);
  f.signature = testing_support::Take(s);
  EXPECT_EQ(p->GetVersion(&s), S_OK);
  f.version = testing_support::Take(s);
  EXPECT_EQ(p->GetDestinationPath(&s), S_OK);
  f.destinationPath = testing_support::Take(s);
  EXPECT_EQ(p->GetHandlerId(&f.handler), S_OK);
  qo::vok::WChar** list = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(p->GetDependencies(&list, &count), S_OK);
  f.dependencies = testing_support::TakeList(list, count);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(p->GetCustomMetaData(&data, &size), S_OK);
  f.metadata = testing_support::TakeBlock(data, size);
  return f;
}

// Narrows character by character, which loses nothing because the text of a GUID is plain ASCII.
inline std::string HandlerText(const GUID& g) {
  const qo::vok::WString text = qo::vok::Guid(g).toString();
  return std::string(text.begin(), text.end());
}

// One call of the reader; the packages it returned are released with it.
class Parse {
 public:
  // Parsing happens in the constructor, so the public results below are final once the object
  // exists.
  explicit Parse(const std::string& text) { run(text, XMLAssemblyParser::FeedOptions()); }
  Parse(const std::string& text, const XMLAssemblyParser::FeedOptions& options) {
    run(text, options);
  }
  ~Parse() {
    for (IuxAssembly* p : packages) p->Release();
  }
  // The destructor releases every package, so a copy would release them a second time.
  Parse(const Parse&) = delete;
  Parse& operator=(const Parse&) = delete;

  uint32_t count() const { return packages.size(); }
  // Does a full Read on each call and checks no range, so i must be below count(). The result is a
  // set of copies that may outlive this object.
  Fields at(uint32_t i) const { return Read(packages[i]); }
  std::u16string registryName() const { return std::u16string(name.begin(), name.end()); }
  std::vector<std::u16string> identities() const {
    std::vector<std::u16string> out;
    // Fetches all the fields of each package just to keep the identity, in the order the reader
    // returned them.
    for (uint32_t i = 0; i < count(); ++i) out.push_back(at(i).identity);
    return out;
  }

  HRESULT hr = E_FAIL;
  qo::vok::Vector<IuxAssembly*> packages;
  qo::vok::WString name;
  XMLAssemblyParser::FeedStats stats;

 private:
  void run(const std::string& text, const XMLAssemblyParser::FeedOptions& options) {
    // The length is passed explicitly, so the text may contain zero bytes. The cast limits it to
    // what a signed 32-bit integer can hold.
    hr = XMLAssemblyParser::ParseMasterRegistry(text.data(), static_cast<int32_t>(text.size()),
                                                &packages, &name, options, &stats);
  }
};

}  // namespace registry_test

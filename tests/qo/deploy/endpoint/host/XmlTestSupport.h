// Packages filled field by field, the bytes an XML writer left in its
// buffer, and an assembly whose getters can be made to fail.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qo/vok/OutputBuffer.h"
#include "testing/References.h"
#include "vexo/vexo_host_end.h"

namespace host_test {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";
const char kNullHandler[] = "HandlerID=\"{00000000-0000-0000-0000-000000000000}\"";

// Copies by explicit length, so zero bytes are kept and the string stays valid after the buffer is
// gone.
inline std::string Bytes(const qo::vok::MemBufferOutputBuffer& out) {
  const qo::vok::AutoBuffer& b = out.buffer();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// A field left alone is still passed to its setter by MakePackage, as an empty string, the null
// GUID or an empty block, so every setter runs for every package.
struct Fields {
  std::u16string identity;
  GUID handler = GUID_NULL;
  std::u16string name, owner, signature, version, destinationPath;
  std::vector<std::u16string> dependencies;
  std::vector<uint8_t> metaData;
};

// The caller owns the reference returned. Only a failed creation gives null; a failing setter is
// recorded and the package is still returned. ASSERT macros cannot be used here because they need
// a function returning void, hence ADD_FAILURE with an explicit return.
inline IuxAssembly* MakePackage(const Fields& f) {
  IuxAssembly* p = nullptr;
  if (CreateAssemblyPackage(&p) != S_OK) {
    ADD_FAILURE() << "CreateAssemblyPackage failed";
    return nullptr;
  }
  EXPECT_EQ(p->SetIdentity(f.identity.c_str()), S_OK);
  EXPECT_EQ(p->SetHandlerId(f.handler), S_OK);
  EXPECT_EQ(p->SetName(f.name.c_str()), S_OK);
  EXPECT_EQ(p->SetOwner(f.owner.c_str()), S_OK);
  EXPECT_EQ(p->SetSignature(f.signature.c_str()), S_OK);
  EXPECT_EQ(p->SetVersion(f.version.c_str()), S_OK);
  EXPECT_EQ(p->SetDestinationPath(f.destinationPath.c_str()), S_OK);
  for (const std::u16string& d : f.dependencies) EXPECT_EQ(p->AddDependency(d.c_str()), S_OK);
  // With no metadata the size is 0 and data() may be null, and the setter is expected to accept
  // that.
  EXPECT_EQ(p->SetCustomMetaData(f.metaData.data(), static_cast<uint32_t>(f.metaData.size())),
            S_OK);
  return p;
}

// Packages held for a test and released at its end.
class Packages {
 public:
  // The pointer returned is borrowed: held_ keeps the reference, so a test must not release it or
  // use it once this object is gone.
  IuxAssembly* Add(const Fields& f) { return held_.hold(MakePackage(f)); }
  IuxAssembly* Add(const char16_t* identity) {
    Fields f;
    f.identity = identity;
    return Add(f);
  }

 private:
  testing_support::HeldReferences<IuxAssembly> held_{testing_support::AtEnd::kExpectLast};
};

// The getters in the order the writer takes them.
enum class Getter {
  kIdentity,
  kHandlerId,
  kName,
  kOwner,
  kSignature,
  kVersion,
  kDestinationPath,
  kDependencies,
  kCustomMetaData,
  // No getter compares itself with this value, so passing it gives a wrapper that forwards every
  // call.
  kNone
};

// Forwards to a real package, except that one getter fails with a code of
// its own after the getters before it have handed out their copies. Lives
// on the stack; its counts are not its life.
class FailingAssembly : public IuxAssembly {
 public:
  // The top bit is set, so the value counts as a failure. Being distinct from E_FAIL, it lets a
  // test see whether the getter's own code was passed on or replaced.
  static constexpr HRESULT kCode = VEXO_HRESULT(0x80DF0009);

  // Takes no reference on inner, which must therefore outlive the wrapper.
  FailingAssembly(IuxAssembly* inner, Getter failAt) : inner_(inner), failAt_(failAt) {}

  // Every interface id gets this same object, so a caller that queries first still goes through
  // the failing getter.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    (void)iid;
    *out = this;
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  // Reaching zero deletes nothing, as the object is not on the heap.
  uint32_t Release() override { return --refs_; }

  // The pattern of every getter that can fail: the chosen one returns kCode without calling inner_
  // or touching out, so it leaves nothing to free. With failAt_ at kSignature, a caller following
  // the enum's order already holds copies of the identity, name and owner when the failure
  // arrives, and those are what it has to release.
  HRESULT GetIdentity(VEXO_WCHAR** out) override {
    return failAt_ == Getter::kIdentity ? kCode : inner_->GetIdentity(out);
  }
  // Setters always forward, whatever failAt_ says, so a change made through the wrapper lands in
  // the wrapped package.
  HRESULT SetIdentity(const VEXO_WCHAR* v) override { return inner_->SetIdentity(v); }
  HRESULT GetOwner(VEXO_WCHAR** out) override {
    return failAt_ == Getter::kOwner ? kCode : inner_->GetOwner(out);
  }
  HRESULT SetOwner(const VEXO_WCHAR* v) override { return inner_->SetOwner(v); }
  HRESULT GetName(VEXO_WCHAR** out) override {
    return failAt_ == Getter::kName ? kCode : inner_->GetName(out);
  }
  HRESULT SetName(const VEXO_WCHAR* v) override { return inner_->SetName(v); }
  HRESULT GetSignature(VEXO_WCHAR** out) override {
    return failAt_ == Getter::kSignature ? kCode : inner_->GetSignature(out);
  }
  HRESULT SetSignature(const VEXO_WCHAR* v) override { return inner_->SetSignature(v); }
  HRESULT GetVersion(VEXO_WCHAR** out) override {
    return failAt_ == Getter::kVersion ? kCode : inner_->GetVersion(out);
  }
  HRESULT SetVersion(const VEXO_WCHAR* v) override { return inner_->SetVersion(v); }
  HRESULT GetDestinationPath(VEXO_WCHAR** out) override {
    return failAt_ == Getter::kDestinationPath ? kCode : inner_->GetDestinationPath(out);
  }
  HRESULT SetDestinationPath(const VEXO_WCHAR* v) override {
    return inner_->SetDestinationPath(v);
  }
  HRESULT GetHandlerId(GUID* out) override {
    return failAt_ == Getter::kHandlerId ? kCode : inner_->GetHandlerId(out);
  }
  HRESULT SetHandlerId(GUID v) override { return inner_->SetHandlerId(v); }
  // The resource has no value in Getter, so this call cannot be made to fail here.
  HRESULT GetResource(uint8_t** data, uint32_t* size) override {
    return inner_->GetResource(data, size);
  }
  HRESULT SetResource(const uint8_t* data, uint32_t size) override {
    return inner_->SetResource(data, size);
  }
  HRESULT GetDependencies(VEXO_WCHAR*** list, uint32_t* count) override {
    return failAt_ == Getter::kDependencies ? kCode : inner_->GetDependencies(list, count);
  }
  HRESULT AddDependency(const VEXO_WCHAR* id) override { return inner_->AddDependency(id); }
  HRESULT DeleteDependency(const VEXO_WCHAR* id) override { return inner_->DeleteDependency(id); }
  HRESULT DeleteDependencies() override { return inner_->DeleteDependencies(); }
  HRESULT GetCustomMetaData(uint8_t** data, uint32_t* size) override {
    return failAt_ == Getter::kCustomMetaData ? kCode : inner_->GetCustomMetaData(data, size);
  }
  HRESULT SetCustomMetaData(const uint8_t* data, uint32_t size) override {
    return inner_->SetCustomMetaData(data, size);
  }

 private:
  IuxAssembly* inner_;
  Getter failAt_;
  uint32_t refs_ = 1;
};

}  // namespace host_test

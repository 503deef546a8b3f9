// What the end-to-end tests do through the exported functions: packages,
// caller-owned strings, one deploy transaction, and what an endpoint holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "testing/CallerOwned.h"
#include "testing/WideText.h"
#include "vexo/vexo_host_end.h"

namespace e2e {

const GUID kHandler = {0x5A5A0001, 0x0002, 0x0003, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};

using testing_support::Wide;

// A caller-owned string, freed; null reads as empty.
inline std::string Take(VEXO_WCHAR* s) { return testing_support::Narrow(testing_support::TakeAny(s)); }

inline IuxAssembly* Package(const std::string& identity, std::vector<std::string> dependencies,
                            const std::string& resource, const std::string& signature = "sig-1") {
  IuxAssembly* p = nullptr;
  EXPECT_EQ(S_OK, CreateAssemblyPackage(&p));
  EXPECT_EQ(S_OK, p->SetIdentity(Wide(identity).c_str()));
  EXPECT_EQ(S_OK, p->SetName(Wide(identity + " module").c_str()));
  EXPECT_EQ(S_OK, p->SetVersion(u"1.0"));
  EXPECT_EQ(S_OK, p->SetSignature(Wide(signature).c_str()));
  EXPECT_EQ(S_OK, p->SetHandlerId(kHandler));
  for (const std::string& d : dependencies) EXPECT_EQ(S_OK, p->AddDependency(Wide(d).c_str()));
  EXPECT_EQ(S_OK, p->SetResource(reinterpret_cast<const uint8_t*>(resource.data()),
                                 static_cast<uint32_t>(resource.size())));
  return p;
}

// Adds the package to deploy and gives the caller's reference up.
inline HRESULT AddToDeploy(IuxAssemblyHostEndPoint2* e, IuxAssembly* p) {
  const HRESULT hr = e->AddItemToDeploy(p, VEXO_DEPLOY_STATE_DEPLOY);
  p->Release();
  return hr;
}

// Deploys the packages in one transaction; the names in the order done.
inline std::vector<std::string> Deploy(IuxAssemblyHostEndPoint2* e, std::vector<IuxAssembly*> packages) {
  for (IuxAssembly* p : packages) EXPECT_EQ(S_OK, AddToDeploy(e, p));
  uint32_t count = 0;
  int32_t status = 0;
  EXPECT_EQ(S_OK, e->BeginDeployTransaction(&count, &status)) << "status 0x" << std::hex << status;
  std::vector<std::string> done;
  for (;;) {
    _currentItemStatus item;
    VEXO_WCHAR* name = nullptr;
    const HRESULT hr = e->DeployNextItem(&item, &name, &status);
    if (hr == VEXO_E_NO_MORE_DEPLOY_ITEMS) break;
    EXPECT_EQ(S_OK, hr) << "status 0x" << std::hex << status;
    done.push_back(Take(name));
    if (hr != S_OK) break;
  }
  EXPECT_EQ(S_OK, e->EndDeployTransaction(&status));
  EXPECT_EQ(packages.size(), done.size());
  return done;
}

// Identity to signature of what the endpoint holds as deployed.
inline std::map<std::string, std::string> Deployed(IuxAssemblyHostEndPoint2* e) {
  IuxAssembly** all = nullptr;
  uint32_t count = 0;
  std::map<std::string, std::string> out;
  EXPECT_EQ(S_OK, e->GetAllDeployedAssemblies(&all, &count));
  for (uint32_t i = 0; i < count; ++i) {
    VEXO_WCHAR* identity = nullptr;
    VEXO_WCHAR* signature = nullptr;
    all[i]->GetIdentity(&identity);
    all[i]->GetSignature(&signature);
    out[Take(identity)] = Take(signature);
    all[i]->Release();
  }
  std::free(all);
  return out;
}

// The resource the target holds for a deployed identity.
inline std::string Uploaded(IuxAssemblyHostEndPoint2* e, const char16_t* identity) {
  IuxAssembly* p = nullptr;
  int32_t status = 0;
  EXPECT_EQ(S_OK, e->Upload(identity, &p, &status)) << "status 0x" << std::hex << status;
  if (p == nullptr) return std::string();
  uint8_t* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(S_OK, p->GetResource(&data, &size));
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::free(data);
  p->Release();
  return bytes;
}

}  // namespace e2e

// The network endpoint over the fake target: a probe that opens the
// endpoint's state to the tests, registry entries as text, and a fixture
// with an empty controller root, the protocol seam and the target.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "EndPointTestSupport.h"
#include "FakeHostProtocol.h"
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"

namespace network_test {

using endpoint_test::Narrow;
using endpoint_test::Wide;

class Probe : public CAssemblyHostNetworkEndPoint {
 public:
  using CAssemblyHostNetworkEndPoint::m_added;
  using CAssemblyHostNetworkEndPoint::m_deployed;
  using CAssemblyHostNetworkEndPoint::m_formatVersion;
  using CAssemblyHostNetworkEndPoint::m_registryRequestKind;
  using CAssemblyHostNetworkEndPoint::m_root;
  using CAssemblyHostNetworkEndPoint::m_state;
  using CAssemblyHostNetworkEndPoint::m_transactionId;
  using CAssemblyHostNetworkEndPoint::m_undeployList;
  using CAssemblyHostNetworkEndPoint::m_updatedSignatures;

  // A network endpoint with one reference, or null.
  static Probe* New(const char16_t* name = u"Rig", const char16_t* target = u"10.0.0.2") {
    CQOComObject<Probe>* p = nullptr;
    if (CQOComObject<Probe>::CreateInstance(&p) != S_OK) return nullptr;
    p->AddRef();
    if (p->Initialize(name, target) != S_OK) {
      p->Release();
      return nullptr;
    }
    return p;
  }

  std::string Deployed() const {
    std::string out;
    for (const auto& e : m_deployed) out += (out.empty() ? "" : " ") + Narrow(e.first.c_str());
    return out;
  }
  // Every deployed node with its links, and the root's children.
  std::string Graph() const {
    std::map<std::string, AssemblyNode*> nodes;
    for (const auto& e : m_deployed) nodes[Narrow(e.first.c_str())] = e.second;
    nodes["^"] = m_root;
    return endpoint_test::Describe(nodes);
  }
  std::string UndeployList() const {
    std::string out;
    for (AssemblyNode* n : m_undeployList) out += (out.empty() ? "" : " ") + Narrow(n->IdentityRef().c_str());
    return out;
  }
  // The signature of the deployed assembly, and the one its node keeps.
  std::string Signature(const char16_t* identity) {
    auto it = m_deployed.find(identity);
    if (it == m_deployed.end()) return "(none)";
    qo::deploy::HeldRef<IuxAssembly> a;
    it->second->GetAssembly(a.out());
    qo::deploy::HeldWideString s;
    a->GetSignature(s.out());
    return Narrow(s.get() ? s.get() : u"");
  }
  std::string NodeSignature(const char16_t* identity) {
    auto it = m_deployed.find(identity);
    if (it == m_deployed.end()) return "(none)";
    qo::deploy::HeldWideString s;
    if (it->second->GetUpdatedSignature(s.out()) != S_OK) return "(unset)";
    return Narrow(s.get() ? s.get() : u"");
  }
  std::string Dependencies(const char16_t* identity) {
    auto it = m_deployed.find(identity);
    if (it == m_deployed.end()) return "(none)";
    qo::deploy::HeldRef<IuxAssembly> a;
    it->second->GetAssembly(a.out());
    qo::vok::WChar** list = nullptr;
    uint32_t count = 0;
    a->GetDependencies(&list, &count);
    std::string out;
    for (const std::u16string& d : host_test::TakeList(list, count)) out += (out.empty() ? "" : " ") + Narrow(d);
    return out;
  }
};

// One registry entry: "A" with dependencies "B C" and extra attributes.
inline std::string Asm(const std::string& identity, const std::string& deps = "",
                       const std::string& extra = "") {
  std::string out = "<Assembly Identity=\"" + identity +
                    "\" HandlerID=\"{11111111-2222-3333-4444-555555555555}\"" + extra;
  if (deps.empty()) return out + " />";
  out += ">";
  size_t at = 0;
  while (at < deps.size()) {
    size_t end = deps.find(' ', at);
    if (end == std::string::npos) end = deps.size();
    out += "<Dependency Identity=\"" + deps.substr(at, end - at) + "\" />";
    at = end + 1;
  }
  return out + "</Assembly>";
}

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ep = Probe::New();
    ASSERT_NE(ep, nullptr);
  }
  void TearDown() override {
    if (ep != nullptr) {
      EXPECT_EQ(ep->Release(), 0u);
    }
    ep = nullptr;
    EXPECT_FALSE(target.locked) << "the target was left locked";
    EXPECT_EQ(seam.live, 0);
  }

  // Locks over a registry of the given entries.
  void Lock(const std::string& assemblies) {
    target.registry = fake_protocol::FakeTarget::RegistryOf(assemblies);
    ASSERT_EQ(ep->LockTarget(), S_OK);
    seam.sent.clear();
  }

  // The effective connection state: every handshake given back.
  bool Disconnected() const { return seam.disconnects >= seam.handshakes; }

  std::vector<uint32_t> Kinds() const { return seam.kinds(); }

  fake_protocol::ControllerRoot root;
  fake_protocol::Seam seam;
  fake_protocol::FakeTarget target{seam};
  Probe* ep = nullptr;
  endpoint_test::Packages packages;
};

}  // namespace network_test

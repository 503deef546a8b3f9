// A network endpoint whose state the tests can look into: its deployed map,
// its graph, and the graph a rebuild from the deployed map would give, so
// that a test sees whether the two still agree.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "EndPointTestSupport.h"
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"
#include "qo/deploy/endpoint/host/IdentityOrder.h"
#include "testing/CallerOwned.h"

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

  std::string Deployed() const { return endpoint_test::Names(m_deployed); }
  // Every deployed node with its links, and the root's children.
  std::string Graph() const {
    std::map<std::string, AssemblyNode*> nodes;
    endpoint_test::AddNodes(nodes, m_deployed);
    nodes["^"] = m_root.get();
    return endpoint_test::Describe(nodes);
  }
  // The graph as a rebuild from the deployed map makes it, in Graph()'s
  // form: each node under the deployed nodes that depend on it, or under the
  // root when none does. A dependency that is not deployed shows as "?X".
  std::string RebuiltGraph() {
    std::map<std::string, IdentitySet> children, parents;
    for (const auto& e : m_deployed) {
      const std::string name = Narrow(e.second->IdentityRef().c_str());
      children[name];
      parents[name];
      for (const std::u16string& d : DependencyList(e.second.get())) {
        auto found = m_deployed.find(d.c_str());
        if (found == m_deployed.end()) {
          children[name].insert(qo::vok::WString(Wide("?" + Narrow(d)).c_str()));
          continue;
        }
        children[name].insert(found->second->IdentityRef());
        parents[Narrow(found->second->IdentityRef().c_str())].insert(e.second->IdentityRef());
      }
    }
    IdentitySet top;
    for (auto& entry : parents) {
      if (!entry.second.empty()) continue;
      entry.second.insert(m_root->IdentityRef());
      top.insert(Wide(entry.first).c_str());
    }
    auto list = [](const IdentitySet& set) {
      std::string out;
      for (const qo::vok::WString& id : set) out += (out.empty() ? "" : ",") + Narrow(id.c_str());
      return out;
    };
    std::map<std::string, std::string> lines;
    for (const auto& entry : children) {
      lines[entry.first] = entry.first + ">" + list(entry.second) + "<" + list(parents[entry.first]);
    }
    lines["^"] = "^>" + list(top) + "<";
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : " ") + line.second;
    return out;
  }
  std::string UndeployList() const {
    std::string out;
    for (const auto& n : m_undeployList) out += (out.empty() ? "" : " ") + Narrow(n->IdentityRef().c_str());
    return out;
  }
  // The signature of the deployed assembly, and the one its node keeps.
  std::string Signature(const char16_t* identity) {
    auto it = m_deployed.find(identity);
    if (it == m_deployed.end()) return "(none)";
    qo::vok::ComPtr<IuxAssembly> a;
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
    std::string out;
    for (const std::u16string& d : DependencyList(it->second.get())) out += (out.empty() ? "" : " ") + Narrow(d);
    return out;
  }

 private:
  static std::vector<std::u16string> DependencyList(AssemblyNode* node) {
    qo::vok::ComPtr<IuxAssembly> a;
    node->GetAssembly(a.out());
    qo::vok::WChar** list = nullptr;
    uint32_t count = 0;
    a->GetDependencies(&list, &count);
    return testing_support::TakeList(list, count);
  }
};

}  // namespace network_test

// Helpers of the endpoint tests: packages made from a line of text, a
// scripted endpoint over the base whose target operations are logged and
// answer what the test says, snapshots of the graph, and record files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "testing/CallerOwned.h"
#include "testing/Packages.h"
#include "testing/References.h"
#include "qo/deploy/endpoint/host/AssemblyNode.h"
#include "qo/deploy/endpoint/host/CAssemblyHostEndPoint.h"
#include "qo/deploy/endpoint/host/QOComObject.h"
#include "qo/vok/Types.h"
#include "testing/WideText.h"
#include "vexo/vexo_host_end.h"

namespace endpoint_test {

// A handler that targets know; packages get it unless a test says otherwise.
constexpr GUID kHandler = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

using testing_support::Narrow;
using testing_support::Wide;

// A package with one reference. deps: identities separated by spaces.
inline IuxAssembly* Package(const std::string& identity, const std::string& deps = "",
                            const GUID& handler = kHandler) {
  IuxAssembly* p = testing_support::NewPackage(Wide(identity).c_str());
  if (p == nullptr) return nullptr;
  EXPECT_EQ(p->SetHandlerId(handler), S_OK);
  size_t at = 0;
  while (at < deps.size()) {
    size_t end = deps.find(' ', at);
    if (end == std::string::npos) end = deps.size();
    if (end > at) {
      EXPECT_EQ(p->AddDependency(Wide(deps.substr(at, end - at)).c_str()), S_OK);
    }
    at = end + 1;
  }
  return p;
}

// Owns the references of the packages a test makes.
class Packages {
 public:
  IuxAssembly* operator()(const std::string& identity, const std::string& deps = "",
                          const GUID& handler = kHandler) {
    return held_.hold(Package(identity, deps, handler));
  }

 private:
  testing_support::HeldReferences<IuxAssembly> held_;
};

// The graph snapshot notation that Graph() and the graph tests compare.
// One entry per node of the map, separated by single spaces, in the order
// of the map's keys in std::string order ("+" entries first, "^" between
// upper- and lower-case identities):
//   key>children<parents
// children and parents are the identities in the node's own Children() and
// Parents() maps, in those maps' order, separated by commas; either list may
// be empty ("A><Rig": no children, one parent). Both sides are listed, so
// that a link kept on one side only shows. The keys are chosen by the
// caller: an identity for a deployed node, "+" and the identity for one only
// added, and "^" for the root, whose own identity is the endpoint's name, so
// a top-level node lists that name as its parent ("^>A<" with "A><Rig").
// "?X" in a children list (RebuiltGraph only) is a dependency X that is not
// deployed.
inline std::string Describe(const std::map<std::string, AssemblyNode*>& nodes) {
  std::string out;
  for (const auto& entry : nodes) {
    out += entry.first + ">";
    bool first = true;
    for (const auto& child : entry.second->Children()) {
      out += (first ? "" : ",") + Narrow(child->IdentityRef().c_str());
      first = false;
    }
    out += "<";
    first = true;
    for (const auto& parent : entry.second->Parents()) {
      out += (first ? "" : ",") + Narrow(parent->IdentityRef().c_str());
      first = false;
    }
    out += " ";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The identities of a node map, in its order.
inline std::string Names(const AssemblyNodeMap& map) {
  std::string out;
  for (const auto& e : map) out += (out.empty() ? "" : " ") + Narrow(e.first.c_str());
  return out;
}

// Enters the nodes of a map for Describe, each name with a prefix.
inline void AddNodes(std::map<std::string, AssemblyNode*>& into, const AssemblyNodeMap& map,
                     const std::string& prefix = "") {
  for (const auto& e : map) into[prefix + Narrow(e.first.c_str())] = e.second.get();
}

// The endpoint base with target operations that are logged and scripted.
// Locking and the undeploy slots move the state as a live target's endpoint
// would, so that every state can be reached.
class ScriptedEndPoint : public CAssemblyHostEndPoint {
 public:
  using CAssemblyHostEndPoint::AddNodeClosure;
  using CAssemblyHostEndPoint::DetachDependency;
  using CAssemblyHostEndPoint::DetachSubtree;
  using CAssemblyHostEndPoint::Init;
  using CAssemblyHostEndPoint::IsAncestor;
  using CAssemblyHostEndPoint::LinkDependency;
  using CAssemblyHostEndPoint::PlanGraph;
  using CAssemblyHostEndPoint::RebuildGraph;
  using CAssemblyHostEndPoint::ReleaseGraph;
  using CAssemblyHostEndPoint::ReleaseNodeMap;
  using CAssemblyHostEndPoint::ResolveDependencies;
  using CAssemblyHostEndPoint::UnlinkNode;
  using CAssemblyHostEndPoint::m_added;
  using CAssemblyHostEndPoint::m_deployed;
  using CAssemblyHostEndPoint::m_root;

  // A scripted endpoint named name with one reference, or null.
  static ScriptedEndPoint* New(const char16_t* name = u"Rig") {
    CQOComObject<ScriptedEndPoint>* p = nullptr;
    if (CQOComObject<ScriptedEndPoint>::CreateInstance(&p) != S_OK) return nullptr;
    p->AddRef();
    if (p->Init(name) != S_OK) {
      p->Release();
      return nullptr;
    }
    p->m_formatVersion = 2;
    return p;
  }

  // ---- script -------------------------------------------------------------
  // Every target call in order: "begin", "commit", "end", "install A",
  // "update A", "uninstall A", "registry", "signatures".
  std::vector<std::string> calls;
  // Results of item operations by identity (0 when absent).
  std::map<std::string, HRESULT> itemResult;
  HRESULT beginResult = S_OK;
  HRESULT commitResult = S_OK;
  HRESULT endResult = S_OK;
  HRESULT registryResult = S_OK;
  int32_t registryStatus = 0;
  HRESULT signaturesResult = S_OK;
  // The target operation throws instead of answering.
  bool registryThrows = false;
  // What SendMasterRegistry was handed, as its package showed it.
  std::string registryXml;
  std::u16string registryIdentity;

  // ---- inspection ---------------------------------------------------------
  qo::deploy::EndPointState State() const { return m_state; }
  void SetState(qo::deploy::EndPointState s) { m_state = s; }
  std::vector<std::string> DeployList() const {
    std::vector<std::string> ids;
    for (const auto& n : m_deployList) ids.push_back(Narrow(n->IdentityRef().c_str()));
    return ids;
  }
  std::string Deployed() const { return Names(m_deployed); }
  // The whole graph: every deployed node, the added ones and the root.
  std::string Graph() const {
    std::map<std::string, AssemblyNode*> nodes;
    AddNodes(nodes, m_deployed);
    AddNodes(nodes, m_added, "+");
    nodes["^"] = m_root.get();
    return Describe(nodes);
  }

  // ---- slots the base leaves to its endpoints -------------------------------
  HRESULT LockTarget() noexcept override {
    m_state = qo::deploy::EndPointState::kLocked;
    return S_OK;
  }
  HRESULT UnlockTarget() noexcept override {
    if (m_state == qo::deploy::EndPointState::kUnlocked) return VEXO_E_NO_TRANSACTION;
    m_state = qo::deploy::EndPointState::kUnlocked;
    return S_OK;
  }
  HRESULT Upload(const qo::vok::WChar*, IuxAssembly**, int32_t*) noexcept override { return E_NOTIMPL; }
  HRESULT UploadAll(IuxAssembly***, uint32_t*, int32_t*) noexcept override { return E_NOTIMPL; }
  HRESULT AddItemToUndeploy(const qo::vok::WChar*, const qo::vok::WChar*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT GetItemsAddedForUndeploy(qo::vok::WChar***, qo::vok::WChar***, uint32_t*) noexcept override {
    return E_NOTIMPL;
  }
  // 1 -> 5.
  HRESULT BeginUndeployTransaction(uint32_t*, int32_t*) noexcept override {
    if (m_state != qo::deploy::EndPointState::kLocked) return VEXO_E_WRONG_STATE;
    m_state = qo::deploy::EndPointState::kUndeployOpen;
    return S_OK;
  }
  // One uninstall of the root through the script: 5 -> 8 on E_ABORT, 6 on
  // another failure.
  HRESULT UndeployNextItem(_currentItemStatus*, qo::vok::WChar**, int32_t* status) noexcept override {
    if (m_state != qo::deploy::EndPointState::kUndeployOpen) return VEXO_E_NO_TRANSACTION;
    const HRESULT hr = UninstallNode(m_root.get(), nullptr, nullptr, status);
    if (hr == E_ABORT) m_state = qo::deploy::EndPointState::kUndeployAborted;
    else if (hr != S_OK) m_state = qo::deploy::EndPointState::kUndeployFailed;
    return hr;
  }
  HRESULT UndeployAll(_currentItemStatus**, uint32_t*, qo::vok::WChar***, uint32_t*, int32_t*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT EndUndeployTransaction(int32_t*) noexcept override {
    if (m_state != qo::deploy::EndPointState::kUndeployOpen &&
        m_state != qo::deploy::EndPointState::kUndeployFailed &&
        m_state != qo::deploy::EndPointState::kUndeployAborted) {
      return VEXO_E_NO_TRANSACTION;
    }
    m_state = qo::deploy::EndPointState::kLocked;
    return S_OK;
  }
  HRESULT GetDeployedAssembly(const qo::vok::WChar*, IuxAssembly**) noexcept override { return E_NOTIMPL; }
  HRESULT GetAllDeployedAssemblies(IuxAssembly***, uint32_t*) noexcept override { return E_NOTIMPL; }
  HRESULT GetTargetIp(qo::vok::WChar**) noexcept override { return E_NOTIMPL; }
  // 1 -> 7 -> 1.
  HRESULT BeginUploadTransaction(int32_t*) noexcept override {
    if (m_state != qo::deploy::EndPointState::kLocked) return VEXO_E_WRONG_STATE;
    m_state = qo::deploy::EndPointState::kUploadOpen;
    return S_OK;
  }
  HRESULT EndUploadTransaction(int32_t*) noexcept override {
    if (m_state != qo::deploy::EndPointState::kUploadOpen) return VEXO_E_NO_TRANSACTION;
    m_state = qo::deploy::EndPointState::kLocked;
    return S_OK;
  }
  HRESULT SetDeployDialogSite(IuxDeployDialogSite*) noexcept override { return E_NOTIMPL; }

 protected:
  HRESULT SendTransactionCommand(qo::deploy::TargetCommand command, int32_t*) override {
    switch (command) {
      case qo::deploy::TargetCommand::kBeginTransaction:
        calls.push_back("begin");
        return beginResult;
      case qo::deploy::TargetCommand::kCommitTransaction:
        calls.push_back("commit");
        return commitResult;
      case qo::deploy::TargetCommand::kEndTransaction:
        calls.push_back("end");
        return endResult;
      default:
        calls.push_back("command " + std::to_string(static_cast<uint32_t>(command)));
        return E_FAIL;
    }
  }
  HRESULT InstallNode(AssemblyNode* node, uint8_t**, uint32_t*, int32_t*) override {
    return Item("install", node);
  }
  HRESULT UpdateNode(AssemblyNode* node, uint8_t**, uint32_t*, int32_t*) override {
    return Item("update", node);
  }
  HRESULT UninstallNode(AssemblyNode* node, uint8_t**, uint32_t*, int32_t*) override {
    return Item("uninstall", node);
  }
  HRESULT SendMasterRegistry(IuxAssembly* registry, int32_t* status) override {
    calls.push_back("registry");
    if (registryThrows) throw std::bad_alloc();
    // A getter that runs out of memory is a failed send (allocation sweeps).
    qo::vok::WChar* identity = nullptr;
    HRESULT got = registry->GetIdentity(&identity);
    if (got < 0) return got;
    registryIdentity = testing_support::Take(identity);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    got = registry->GetResource(&data, &size);
    if (got < 0) return got;
    try {
      registryXml.assign(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
    } catch (...) {
      std::free(data);
      throw;
    }
    std::free(data);
    if (registryResult == S_FALSE) *status = registryStatus;
    return registryResult;
  }
  HRESULT RemoveUpdatedSignatures() override {
    calls.push_back("signatures");
    return signaturesResult;
  }

 private:
  HRESULT Item(const char* what, AssemblyNode* node) {
    const std::string id = Narrow(node->IdentityRef().c_str());
    calls.push_back(std::string(what) + " " + id);
    auto it = itemResult.find(id);
    return it == itemResult.end() ? S_OK : it->second;
  }
};

// Releases the endpoint at the end of a scope.
struct EndPointRef {
  explicit EndPointRef(ScriptedEndPoint* p) : ep(p) {}
  EndPointRef(const EndPointRef&) = delete;
  EndPointRef& operator=(const EndPointRef&) = delete;
  ~EndPointRef() {
    if (ep != nullptr) ep->Release();
  }
  ScriptedEndPoint* operator->() const { return ep; }
  ScriptedEndPoint* ep;
};

// One item as DeployNextItem reports it: "installed A" and so on.
inline std::string NextItem(IuxAssemblyHostEndPoint* ep, HRESULT* result = nullptr) {
  _currentItemStatus status = VEXO_ITEM_STATUS_INSTALLED;
  qo::vok::WChar* name = nullptr;
  const HRESULT hr = ep->DeployNextItem(&status, &name, nullptr);
  if (result != nullptr) *result = hr;
  if (hr == VEXO_E_NO_MORE_DEPLOY_ITEMS || hr == VEXO_E_NO_TRANSACTION) {
    EXPECT_EQ(name, nullptr);
    return "none";
  }
  const char* word = status == VEXO_ITEM_STATUS_INSTALLED     ? "installed"
                     : status == VEXO_ITEM_STATUS_UPDATED     ? "updated"
                                                              : "uninstalled";
  return std::string(word) + " " + Narrow(testing_support::Take(name));
}

// Every item of an open transaction, until none is left or one fails.
inline std::vector<std::string> DeployAll(IuxAssemblyHostEndPoint* ep) {
  std::vector<std::string> items;
  for (;;) {
    HRESULT hr = S_OK;
    std::string item = NextItem(ep, &hr);
    if (hr == VEXO_E_NO_MORE_DEPLOY_ITEMS) break;
    items.push_back(hr == S_OK ? item : item + " failed");
    if (hr != S_OK) break;
  }
  return items;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

struct Record {
  std::string xml;
  std::string resource;
};

// The records of a record file; a broken tail fails the test.
inline std::vector<Record> ReadRecords(const std::string& path) {
  const std::vector<uint8_t> b = ReadFile(path);
  std::vector<Record> records;
  size_t at = 0;
  auto le32 = [&](size_t p) {
    return static_cast<uint32_t>(b[p]) | static_cast<uint32_t>(b[p + 1]) << 8 |
           static_cast<uint32_t>(b[p + 2]) << 16 | static_cast<uint32_t>(b[p + 3]) << 24;
  };
  while (at < b.size()) {
    if (at + 4 > b.size()) break;
    const uint32_t n = le32(at);
    if (at + 8 + n > b.size()) break;
    Record r;
    r.xml.assign(b.begin() + at + 4, b.begin() + at + 4 + n);
    const uint32_t m = le32(at + 4 + n);
    if (at + 8 + n + m > b.size()) break;
    r.resource.assign(b.begin() + at + 8 + n, b.begin() + at + 8 + n + m);
    records.push_back(r);
    at += 8 + n + m;
  }
  EXPECT_EQ(at, b.size()) << "broken record at " << at;
  return records;
}

// The value of the first attribute name="..." in an XML text.
inline std::string Attribute(const std::string& xml, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t at = xml.find(key);
  if (at == std::string::npos) return "";
  const size_t begin = at + key.size();
  return xml.substr(begin, xml.find('"', begin) - begin);
}

// The Identity attributes of every Assembly element, in document order.
inline std::vector<std::string> AssemblyIdentities(const std::string& xml) {
  std::vector<std::string> ids;
  size_t at = 0;
  while ((at = xml.find("<Assembly ", at)) != std::string::npos) {
    ids.push_back(Attribute(xml.substr(at), "Identity"));
    ++at;
  }
  return ids;
}

}  // namespace endpoint_test

// The network endpoint: construction, the lock of the target with the read
// of its master registry and updated signatures, unlock, the upload
// transaction and the command packages.
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"

#include <cstring>
#include <new>

#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"
#include "qo/deploy/endpoint/host/HandlerIds.h"
#include "qo/deploy/handlers/XMLAssemblyParser.h"
#include "qo/vok/Guid.h"
#include "qo/vok/ScopeGuard.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/Vector.h"
#include "qo/vok/osdep/Allocation.h"
#include "qo/vok/osdep/MakeGUID.h"

using qo::deploy::GuardedCall;
using qo::deploy::HeldWideString;
using qo::vok::ComPtr;
using qo::vok::MallocBlock;
using qo::vok::u32;
using qo::vok::u8;
using qo::vok::WChar;
using qo::vok::WString;
namespace deploy = qo::deploy;

const WChar qo::deploy::kUtilityAssemblyIdentity[] = u"Utility Assembly";

namespace {

// The trace hook: the endpoint reports what it skips, nobody listens. The
// identity is turned into narrow text only by a hook that keeps messages.
void TraceIdentity(int, const char*, const WString&) {}

}  // namespace

CAssemblyHostNetworkEndPoint::CAssemblyHostNetworkEndPoint()
    : m_transactionId(GUID_NULL),
      m_registryRequestKind(deploy::kRequestUpdate),
      m_registryInstalled(false) {
  // A defined version before any target has reported one.
  m_formatVersion = 1;
}

CAssemblyHostNetworkEndPoint::~CAssemblyHostNetworkEndPoint() {
  // The slots let nothing escape; the rest cannot throw.
  EndDeployTransaction(nullptr);
  EndUndeployTransaction(nullptr);
  UnlockTarget();
  m_sender.reset();
  m_updatedSignatures.clear();
}

HRESULT CAssemblyHostNetworkEndPoint::Initialize(const WChar* name, const WChar* target) {
  HRESULT hr = Init(name);
  if (hr < 0) return hr;
  CQOComObject<CAssemblyPackageSender>* sender = nullptr;
  hr = CQOComObject<CAssemblyPackageSender>::CreateInstance(&sender);
  if (hr < 0) return hr;
  // Held before it is initialised, so that an initialisation that throws
  // leaves it with the endpoint, which gives it back.
  m_sender = sender;
  try {
    if (target != nullptr) m_targetAddress = WString(target);
    return sender->Initialize(target);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// ---------------------------------------------------------------------------
// Commands

HRESULT CAssemblyHostNetworkEndPoint::SendCommandPackage(deploy::TargetCommand command,
                                                         const uint8_t* resource,
                                                         uint32_t size, uint8_t** reply,
                                                         uint32_t* replyLength, int32_t* status) {
  if (m_sender == nullptr) return E_FAIL;
  ComPtr<IuxAssembly> package;
  HRESULT hr = CreateAssemblyPackage(package.out());
  if (hr < 0) return hr;
  if ((hr = package->SetIdentity(deploy::kUtilityAssemblyIdentity)) < 0) return hr;
  if ((hr = package->SetHandlerId(deploy::handlers::utility::kHandlerId)) < 0) return hr;
  if (resource != nullptr && size != 0) {
    if ((hr = package->SetResource(resource, size)) < 0) return hr;
  }
  return m_sender->BlockingSend(package.get(), static_cast<u32>(command), m_transactionId, reply,
                                replyLength, status);
}

HRESULT CAssemblyHostNetworkEndPoint::SendTransactionCommand(deploy::TargetCommand command,
                                                             int32_t* status) {
  u8 id[16];
  qo::vok::StoreGuidBE(id, m_transactionId);
  const HRESULT hr = SendCommandPackage(command, id, sizeof id, nullptr, nullptr, status);
  if (command == deploy::TargetCommand::kBeginTransaction) {
    m_registryInstalled = false;
    m_signaturesDropped.clear();
  } else if (command == deploy::TargetCommand::kCommitTransaction) {
    if (hr == S_OK && m_registryInstalled) m_registryRequestKind = deploy::kRequestUpdate;
    m_registryInstalled = false;
    if (hr == S_OK) {
      for (const WString& identity : m_signaturesDropped) m_updatedSignatures.erase(identity);
    }
    m_signaturesDropped.clear();
  }
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::SendUnlockCommand() {
  int32_t status = 0;
  const HRESULT hr = SendTransactionCommand(deploy::TargetCommand::kUnlockTarget, &status);
  return hr == S_FALSE ? status : hr;
}

HRESULT CAssemblyHostNetworkEndPoint::SendLockCommand(const _GUID& connection, uint8_t** replyData,
                                                      uint32_t* replyLength) {
  u8 id[16];
  qo::vok::StoreGuidBE(id, connection);
  int32_t status = 0;
  const HRESULT hr =
      SendCommandPackage(deploy::TargetCommand::kLockTarget, id, sizeof id, replyData, replyLength,
                         &status);
  return hr == S_FALSE ? status : hr;
}

HRESULT CAssemblyHostNetworkEndPoint::ConnectSender(const _GUID& connection) {
  if (m_sender == nullptr) return E_FAIL;
  const HRESULT hr = m_sender->Connect(connection);
  if (hr < 0) return hr;
  uint32_t version = m_formatVersion;
  const HRESULT got = m_sender->GetTargetVersion(&version);
  if (got >= 0) m_formatVersion = version;
  return got;
}

void CAssemblyHostNetworkEndPoint::DisconnectSender() {
  if (m_sender != nullptr) m_sender->Disconnect();
}

void CAssemblyHostNetworkEndPoint::ClearTransactionId() { m_transactionId = GUID_NULL; }

HRESULT CAssemblyHostNetworkEndPoint::CheckTransactionId(const _GUID& id) {
  if (deploy::IsNullGuid(m_transactionId)) return VEXO_E_NO_TRANSACTION;
  if (!qo::vok::SameGuid(id, m_transactionId)) return VEXO_E_WRONG_TRANSACTION;
  return S_OK;
}

HRESULT CAssemblyHostNetworkEndPoint::QueryRoot(uint8_t** data, uint32_t* length) {
  ComPtr<IuxAssembly> root;
  HRESULT hr = m_root->GetAssembly(root.out());
  if (hr < 0) return hr;
  int32_t status = 0;
  hr = SendQuery(root.get(), data, length, &status);
  return hr == S_FALSE ? status : hr;
}

// ---------------------------------------------------------------------------
// Lock

HRESULT CAssemblyHostNetworkEndPoint::LockTarget() noexcept {
  return GuardedCall([&] { return DoLockTarget(); });
}

HRESULT CAssemblyHostNetworkEndPoint::DoLockTarget() {
  if (m_state != deploy::EndPointState::kUnlocked) return VEXO_E_BUSY;

  const _GUID connection = qo::vok::osdep::MakeGUID();
  HRESULT hr = ConnectSender(connection);
  if (hr < 0) {
    // A half-made connection would be taken as made by the next attempt,
    // which then skips the handshake.
    DisconnectSender();
    return hr;
  }

  MallocBlock lockReply;
  MallocBlock registry;
  try {
    hr = LockSteps(connection, lockReply, registry);
  } catch (...) {
    hr = deploy::ResultOfCurrentException();
  }
  if (hr == S_OK) {
    m_state = deploy::EndPointState::kLocked;
    return S_OK;
  }
  // Whatever failed after the lock command, the target's lock goes.
  GuardedCall([&] { return SendUnlockCommand(); });
  ClearTransactionId();
  DisconnectSender();
  m_updatedSignatures.clear();
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::LockSteps(const _GUID& connection, MallocBlock& lockReply,
                                                MallocBlock& registry) {
  HRESULT hr = SendLockCommand(connection, lockReply.dataOut(), lockReply.sizeOut());
  if (hr < 0) return hr;

  // The transaction GUID in its big-endian form. A reply without one (short,
  // or all zero) cannot be read: every later command would carry zeros.
  if (lockReply.size() < 16) return VEXO_E_BAD_REPLY;
  const _GUID id = qo::vok::LoadGuidBE(lockReply.data());
  if (deploy::IsNullGuid(id)) return VEXO_E_BAD_REPLY;
  m_transactionId = id;

  hr = QueryRoot(registry.dataOut(), registry.sizeOut());
  if (hr == VEXO_E_NO_REGISTRY) {
    m_registryRequestKind = deploy::kRequestInstall;
    ReleaseNodeMap(m_deployed);
    ReleaseGraph();
    return S_OK;
  }
  if (hr < 0) return hr;

  m_registryRequestKind = deploy::kRequestUpdate;
  hr = ReadRegistry(registry.data(), registry.size());
  if (hr < 0) return hr;

  m_updatedSignatures.clear();
  hr = RetrieveUpdatedSignatures(m_updatedSignatures);
  if (hr < 0) return hr;
  return ApplyUpdatedSignatures();
}

HRESULT CAssemblyHostNetworkEndPoint::ReadRegistry(const uint8_t* xml, uint32_t length) {
  NodeMap loaded;
  HRESULT hr = S_OK;
  try {
    // Every link is planned, and checked for cycles in one pass, before the
    // old graph goes: a failure leaves it as it was, and a long chain of
    // dependencies costs no walk of every ancestor per link.
    GraphPlan plan;
    hr = LoadMasterRegistry(xml, length, loaded);
    if (hr >= 0) hr = PlanGraph(loaded, plan);
    if (hr >= 0) {
      ReleaseGraph();
      MakeLinks(plan);
      m_deployed.swap(loaded);
    }
  } catch (...) {
    hr = deploy::ResultOfCurrentException();
  }
  ReleaseNodeMap(loaded);
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::LoadMasterRegistry(const uint8_t* xml, uint32_t length,
                                                         NodeMap& nodes) {
  // Beyond what the parser takes in one length; it has no meaning then.
  if (length > 0x7FFFFFFFu) return VEXO_E_BAD_LENGTH;
  qo::deploy::HeldPackageList parsed;
  WString name;
  HRESULT hr = qo::deploy::handlers::XMLAssemblyParser::ParseMasterRegistry(
      reinterpret_cast<const char*>(xml), static_cast<int32_t>(length), &parsed.packages, &name);
  if (hr != 0) return hr;
  if (name.compareNoCase(m_name) != 0) return VEXO_E_BAD_REGISTRY;

  ReleaseNodeMap(nodes);
  // A map cut short is no registry.
  auto unfinished = qo::vok::OnScopeExit([&] { ReleaseNodeMap(nodes); });
  // A later entry of the same identity replaces the earlier one.
  hr = FileNodes(parsed.packages.begin(), parsed.packages.size(), nodes);
  if (hr < 0) return hr;
  unfinished.dismiss();
  return S_OK;
}

HRESULT CAssemblyHostNetworkEndPoint::ApplyUpdatedSignatures() {
  for (auto& entry : m_updatedSignatures) {
    auto found = m_deployed.find(entry.first);
    if (found == m_deployed.end()) {
      TraceIdentity(5,
                    "The following identity was in the updated signatures list but was not found "
                    "in the deployed items map: %s",
                    entry.first);
      continue;
    }
    AssemblyNode* node = found->second.get();
    ComPtr<IuxAssembly> package;
    HRESULT hr = node->GetAssembly(package.out());
    if (hr < 0) return hr;
    HeldWideString listed;
    hr = package->GetSignature(listed.out());
    if (hr < 0) return hr;
    hr = node->SetUpdatedSignature(listed.get() != nullptr ? listed.get() : u"");
    if (hr < 0) return hr;
    hr = package->SetSignature(entry.second.c_str());
    if (hr < 0) return hr;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Unlock and the upload transaction

HRESULT CAssemblyHostNetworkEndPoint::UnlockTarget() noexcept {
  return GuardedCall([&] { return DoUnlockTarget(); });
}

HRESULT CAssemblyHostNetworkEndPoint::DoUnlockTarget() {
  if (m_state == deploy::EndPointState::kUnlocked) return VEXO_E_NO_TRANSACTION;
  switch (m_state) {
    case deploy::EndPointState::kDeployOpen:
    case deploy::EndPointState::kDeployFailed:
    case deploy::EndPointState::kDeployAborted:
      EndDeployTransaction(nullptr);
      break;
    case deploy::EndPointState::kUndeployOpen:
    case deploy::EndPointState::kUndeployFailed:
    case deploy::EndPointState::kUndeployAborted:
      EndUndeployTransaction(nullptr);
      break;
    default:
      break;
  }
  // An end whose graph could not be rebuilt took the endpoint out of
  // service, which unlocked it already.
  if (m_state == deploy::EndPointState::kUnlocked) return S_OK;
  const HRESULT hr = SendUnlockCommand();
  if (hr < 0) return hr;
  ClearTransactionId();
  DisconnectSender();
  m_updatedSignatures.clear();
  m_state = deploy::EndPointState::kUnlocked;
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::BeginUploadTransaction(int32_t* status) noexcept {
  return GuardedCall([&] {
    switch (m_state) {
      case deploy::EndPointState::kLocked:
      case deploy::EndPointState::kDeployFailed:
      case deploy::EndPointState::kUndeployFailed: {
        const HRESULT hr = SendTransactionCommand(deploy::TargetCommand::kBeginTransaction, status);
        if (hr != 0) return hr;
        m_state = deploy::EndPointState::kUploadOpen;
        return S_OK;
      }
      case deploy::EndPointState::kDeployOpen:
      case deploy::EndPointState::kUndeployOpen:
        return VEXO_E_BUSY;
      default:
        return VEXO_E_WRONG_STATE;
    }
  });
}

HRESULT CAssemblyHostNetworkEndPoint::EndUploadTransaction(int32_t* status) noexcept {
  if (m_state != deploy::EndPointState::kUploadOpen) return VEXO_E_WRONG_STATE;
  const HRESULT hr = GuardedCall([&] {
    return SendTransactionCommand(deploy::TargetCommand::kCommitTransaction, status);
  });
  m_state = deploy::EndPointState::kLocked;
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::SetDeployDialogSite(IuxDeployDialogSite*) noexcept {
  return E_NOTIMPL;
}

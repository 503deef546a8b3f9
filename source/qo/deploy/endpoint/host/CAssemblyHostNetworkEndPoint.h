// The endpoint that deploys to a remote target through one package sender:
// it locks the target, reads the target's master registry into the graph,
// sends every item and transaction command as a package, undeploys on top of
// the base's graph and keeps the target's updated signatures in step.
#pragma once

#include <map>

#include "qo/deploy/endpoint/host/CAssemblyHostEndPoint.h"
#include "qo/deploy/endpoint/host/CAssemblyPackageSender.h"
#include "qo/deploy/endpoint/host/IdentityOrder.h"
#include "qo/vok/MallocBlock.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace deploy {

// Request kinds of the item and registry sends; the commands
// (TargetCommand) follow them.
enum : vok::u32 {
  kRequestInstall = 0,
  kRequestUninstall = 1,
  kRequestUpdate = 2,
  kRequestQuery = 3
};

// The identity of the command package.
extern const vok::WChar kUtilityAssemblyIdentity[];

namespace handlers {
namespace utility {

// The target's utility handler: {2C03DE99-3D36-4ECC-B1DB-B8A949D3CD28}.
constexpr _GUID kHandlerId = {0x2C03DE99, 0x3D36, 0x4ECC,
                              {0xB1, 0xDB, 0xB8, 0xA9, 0x49, 0xD3, 0xCD, 0x28}};

}  // namespace utility
}  // namespace handlers

}  // namespace deploy
}  // namespace qo

class CAssemblyHostNetworkEndPoint : public CAssemblyHostEndPoint {
 public:
  // Identity to updated signature, as the target reported them.
  typedef std::map<qo::vok::WString, qo::vok::WString, IdentityLess> SignatureMap;

  CAssemblyHostNetworkEndPoint();
  // Ends an open transaction and unlocks; lets nothing escape.
  ~CAssemblyHostNetworkEndPoint() override;

  // Once, by the creator: the base's Init with name, then a sender for
  // target. E_OUTOFMEMORY when the sender cannot be made.
  HRESULT Initialize(const qo::vok::WChar* name, const qo::vok::WChar* target);

  HRESULT LockTarget() noexcept override;
  HRESULT UnlockTarget() noexcept override;
  HRESULT Upload(const qo::vok::WChar* identity, IuxAssembly** package,
                 int32_t* status) noexcept override;
  HRESULT UploadAll(IuxAssembly*** packages, uint32_t* count, int32_t* status) noexcept override;
  HRESULT AddItemToUndeploy(const qo::vok::WChar* identity,
                            const qo::vok::WChar* parentIdentity) noexcept override;
  HRESULT GetItemsAddedForUndeploy(qo::vok::WChar*** identities,
                                   qo::vok::WChar*** parentIdentities,
                                   uint32_t* count) noexcept override;
  HRESULT BeginUndeployTransaction(uint32_t* itemCount, int32_t* status) noexcept override;
  HRESULT UndeployNextItem(_currentItemStatus* itemStatus, qo::vok::WChar** itemName,
                           int32_t* status) noexcept override;
  HRESULT UndeployAll(_currentItemStatus** itemStatuses, uint32_t* statusCount,
                      qo::vok::WChar*** itemNames, uint32_t* nameCount,
                      int32_t* status) noexcept override;
  HRESULT EndUndeployTransaction(int32_t* status) noexcept override;
  HRESULT GetDeployedAssembly(const qo::vok::WChar* identity,
                              IuxAssembly** package) noexcept override;
  HRESULT GetAllDeployedAssemblies(IuxAssembly*** packages, uint32_t* count) noexcept override;
  HRESULT GetTargetIp(qo::vok::WChar** address) noexcept override;
  HRESULT BeginUploadTransaction(int32_t* status) noexcept override;
  HRESULT EndUploadTransaction(int32_t* status) noexcept override;
  HRESULT SetDeployDialogSite(IuxDeployDialogSite* site) noexcept override;

  // Copies source's properties onto target; the first failing call ends the
  // copy with its result.
  static HRESULT CopyAssemblyProperties(IuxAssembly* source, IuxAssembly* target,
                                        bool withResource);

 protected:
  // The sender's result unchanged, S_FALSE included.
  HRESULT SendTransactionCommand(qo::deploy::TargetCommand command, int32_t* status) override;
  HRESULT InstallNode(AssemblyNode* node, uint8_t** reply, uint32_t* replyLength,
                      int32_t* status) override;
  HRESULT UpdateNode(AssemblyNode* node, uint8_t** reply, uint32_t* replyLength,
                     int32_t* status) override;
  HRESULT UninstallNode(AssemblyNode* node, uint8_t** reply, uint32_t* replyLength,
                        int32_t* status) override;
  HRESULT SendMasterRegistry(IuxAssembly* registry, int32_t* status) override;
  HRESULT RemoveUpdatedSignatures() override;

  // Effective results: the sender's result, or its status when that is
  // S_FALSE.
  HRESULT SendUnlockCommand();
  HRESULT SendLockCommand(const _GUID& connection, uint8_t** replyData, uint32_t* replyLength);
  HRESULT ConnectSender(const _GUID& connection);
  void DisconnectSender();
  void ClearTransactionId();
  // VEXO_E_NO_TRANSACTION without a transaction id, VEXO_E_WRONG_TRANSACTION
  // for another one.
  HRESULT CheckTransactionId(const _GUID& id);
  HRESULT QueryRoot(uint8_t** data, uint32_t* length);
  HRESULT LoadMasterRegistry(const uint8_t* xml, uint32_t length, NodeMap& nodes);
  HRESULT RetrieveUpdatedSignatures(SignatureMap& signatures);

  // Sender's results unchanged.
  HRESULT SendQuery(IuxAssembly* assembly, uint8_t** data, uint32_t* length, int32_t* status);
  HRESULT QueryNode(AssemblyNode* node, uint8_t** data, uint32_t* length, int32_t* status);
  HRESULT FetchAssembly(IuxAssembly* deployed, IuxAssembly** out, int32_t* status);
  HRESULT UploadAllInto(IuxAssembly*** out, uint32_t* count, int32_t* status);

  // A "Utility Assembly" package carrying resource, sent with command.
  HRESULT SendCommandPackage(qo::deploy::TargetCommand command, const uint8_t* resource,
                             uint32_t size, uint8_t** reply, uint32_t* replyLength,
                             int32_t* status);
  HRESULT SendNode(AssemblyNode* node, qo::vok::u32 kind, uint8_t** reply, uint32_t* replyLength,
                   int32_t* status);

  qo::vok::ComPtr<CAssemblyPackageSender> m_sender;
  qo::vok::WString m_targetAddress;
  _GUID m_transactionId;
  qo::vok::u32 m_registryRequestKind;
  SignatureMap m_updatedSignatures;
  // The registry of this transaction went out as an install; once the
  // transaction commits the target has one, and later ones are updates.
  bool m_registryInstalled;
  // Identities whose updated signatures this transaction asked the target to
  // drop: the target drops them when the transaction commits, and so does
  // the endpoint; a transaction that does not commit asks again next time.
  qo::vok::Vector<qo::vok::WString> m_signaturesDropped;

 private:
  HRESULT DoLockTarget();
  HRESULT LockSteps(const _GUID& connection, qo::vok::MallocBlock& lockReply,
                    qo::vok::MallocBlock& registry);
  HRESULT ReadRegistry(const uint8_t* xml, uint32_t length);
  HRESULT ApplyUpdatedSignatures();
  HRESULT DoUnlockTarget();
  HRESULT DoUpload(const qo::vok::WChar* identity, IuxAssembly** package, int32_t* status);
  HRESULT DoGetItemsAddedForUndeploy(qo::vok::WChar*** identities,
                                     qo::vok::WChar*** parentIdentities, uint32_t* count);
  HRESULT DoAddItemToUndeploy(const qo::vok::WChar* identity, const qo::vok::WChar* parentIdentity);
  HRESULT DoBeginUndeployTransaction(uint32_t* itemCount, int32_t* status);
  HRESULT DoUndeployNextItem(_currentItemStatus* itemStatus, qo::vok::WChar** itemName,
                             int32_t* status);
  HRESULT DoUndeployAll(_currentItemStatus** itemStatuses, uint32_t* statusCount,
                        qo::vok::WChar*** itemNames, uint32_t* nameCount, int32_t* status);
  HRESULT DoEndUndeployTransaction(int32_t* status);
  HRESULT DoGetDeployedAssembly(const qo::vok::WChar* identity, IuxAssembly** package);
  HRESULT DoGetAllDeployedAssemblies(IuxAssembly*** packages, uint32_t* count);
};

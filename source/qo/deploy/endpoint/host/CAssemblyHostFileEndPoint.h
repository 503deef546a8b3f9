// The endpoint whose target is a local record file, "assemblyHWConfig.bin":
// each installed item and each committed master registry is appended as one
// record. Whatever needs a live target is refused or answered empty.
#pragma once

#include "qo/deploy/endpoint/host/CAssemblyHostEndPoint.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/osdep/BinaryFile.h"

class CAssemblyHostFileEndPoint : public CAssemblyHostEndPoint {
 public:
  CAssemblyHostFileEndPoint();
  ~CAssemblyHostFileEndPoint() override;

  // Once, by the creator: the record file in directory is emptied or made.
  // E_ACCESSDENIED when it cannot be opened.
  HRESULT Initialize(const qo::vok::WChar* name, const qo::vok::WChar* directory);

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

 protected:
  HRESULT SendTransactionCommand(qo::deploy::TargetCommand command, int32_t* status) override;
  HRESULT InstallNode(AssemblyNode* node, uint8_t** reply, uint32_t* replyLength,
                      int32_t* status) override;
  HRESULT UpdateNode(AssemblyNode* node, uint8_t** reply, uint32_t* replyLength,
                     int32_t* status) override;
  HRESULT UninstallNode(AssemblyNode* node, uint8_t** reply, uint32_t* replyLength,
                        int32_t* status) override;
  HRESULT SendMasterRegistry(IuxAssembly* registry, int32_t* status) override;
  HRESULT RemoveUpdatedSignatures() override;

  // Appends one record: XML length (u32 LE), XML, resource length (u32 LE),
  // resource. Any failed or short write fails the record, and the file is cut
  // back to where the record began; when even that fails, every later record
  // fails too, so that nothing ever follows a torn one.
  HRESULT WriteRecord(IuxAssembly* package);

 private:
  HRESULT AppendRecord(IuxAssembly* package);
  // Ends an open deploy transaction as EndDeployTransaction does.
  void EndOpenDeployTransaction();

  qo::vok::WString m_filePath;
  qo::vok::osdep::BinaryFile m_file;
  // A record was cut short and could not be taken back out of the file.
  bool m_torn = false;
};

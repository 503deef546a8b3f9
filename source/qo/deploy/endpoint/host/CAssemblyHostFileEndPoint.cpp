#include "qo/deploy/endpoint/host/CAssemblyHostFileEndPoint.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/MallocBlock.h"
#include "qo/vok/OutputBuffer.h"
#include "qo/vok/SafeInteger.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/Vector.h"
#include "qo/vok/osdep/Path.h"

using qo::vok::ComPtr;
using qo::vok::u32;
using qo::vok::u8;
using qo::vok::WChar;
using qo::vok::WString;
namespace deploy = qo::deploy;

namespace {

const WChar kRecordFile[] = u"assemblyHWConfig.bin";
const u32 kFormatVersion = 2;

// Open bits of BinaryFile: write, truncate, create.
const u32 kOpenWrite = 0x02;
const u32 kOpenTruncate = 0x08;
const u32 kOpenCreate = 0x10;


}  // namespace

CAssemblyHostFileEndPoint::CAssemblyHostFileEndPoint() = default;

CAssemblyHostFileEndPoint::~CAssemblyHostFileEndPoint() { m_file.close(); }

HRESULT CAssemblyHostFileEndPoint::Initialize(const WChar* name, const WChar* directory) {
  HRESULT hr = Init(name);
  if (hr < 0) return hr;
  qo::vok::osdep::JoinPath(m_filePath, WString(directory), WString(kRecordFile));
  try {
    m_file.open(m_filePath, kOpenWrite | kOpenTruncate | kOpenCreate);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    // A record file that cannot be opened is access denied, whatever the
    // file layer threw: the caller is told no more.
    return E_ACCESSDENIED;
  }
  m_formatVersion = kFormatVersion;
  return S_OK;
}

void CAssemblyHostFileEndPoint::EndOpenDeployTransaction() {
  switch (m_state) {
    case deploy::EndPointState::kDeployOpen:
    case deploy::EndPointState::kDeployFailed:
    case deploy::EndPointState::kDeployAborted:
      break;
    default:
      return;
  }
  // Its result is not the caller's: the lock operation itself succeeds.
  deploy::GuardedCall([&] { return DoEndDeployTransaction(nullptr); });
  if (m_state != deploy::EndPointState::kLocked) {
    // The end did not get through: drop what the transaction holds anyway.
    // A restore that fails has left service, which is all it can do here.
    deploy::GuardedCall([&] {
      static_cast<void>(RestoreDeploy());
      return S_OK;
    });
  }
}

HRESULT CAssemblyHostFileEndPoint::LockTarget() noexcept {
  // A transaction left open is ended, not abandoned with its references.
  EndOpenDeployTransaction();
  m_state = deploy::EndPointState::kLocked;
  return S_OK;
}

HRESULT CAssemblyHostFileEndPoint::UnlockTarget() noexcept {
  if (m_state == deploy::EndPointState::kUnlocked) return VEXO_E_NO_TRANSACTION;
  EndOpenDeployTransaction();
  m_state = deploy::EndPointState::kUnlocked;
  return S_OK;
}

HRESULT CAssemblyHostFileEndPoint::Upload(const WChar*, IuxAssembly**, int32_t*) noexcept {
  return VEXO_E_CANNOT_UPLOAD;
}

HRESULT CAssemblyHostFileEndPoint::UploadAll(IuxAssembly***, uint32_t* count,
                                             int32_t* status) noexcept {
  if (count != nullptr) *count = 0;
  if (status != nullptr) *status = 0;
  return S_OK;
}

HRESULT CAssemblyHostFileEndPoint::AddItemToUndeploy(const WChar*, const WChar*) noexcept {
  return VEXO_E_NOT_SUPPORTED;
}

HRESULT CAssemblyHostFileEndPoint::GetItemsAddedForUndeploy(WChar***, WChar***,
                                                            uint32_t* count) noexcept {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CAssemblyHostFileEndPoint::BeginUndeployTransaction(uint32_t*, int32_t*) noexcept {
  return VEXO_E_NOT_SUPPORTED;
}

HRESULT CAssemblyHostFileEndPoint::UndeployNextItem(_currentItemStatus*, WChar**,
                                                    int32_t*) noexcept {
  return VEXO_E_NOT_SUPPORTED;
}

HRESULT CAssemblyHostFileEndPoint::UndeployAll(_currentItemStatus**, uint32_t* statusCount,
                                               WChar***, uint32_t* nameCount,
                                               int32_t*) noexcept {
  if (statusCount != nullptr) *statusCount = 0;
  if (nameCount != nullptr) *nameCount = 0;
  return S_OK;
}

HRESULT CAssemblyHostFileEndPoint::EndUndeployTransaction(int32_t*) noexcept {
  return VEXO_E_NOT_SUPPORTED;
}

HRESULT CAssemblyHostFileEndPoint::GetDeployedAssembly(const WChar*, IuxAssembly**) noexcept {
  return S_FALSE;
}

HRESULT CAssemblyHostFileEndPoint::GetAllDeployedAssemblies(IuxAssembly*** packages,
                                                            uint32_t* count) noexcept {
  if (packages == nullptr || count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CAssemblyHostFileEndPoint::GetTargetIp(WChar**) noexcept { return E_NOTIMPL; }

HRESULT CAssemblyHostFileEndPoint::BeginUploadTransaction(int32_t*) noexcept {
  return VEXO_E_NOT_SUPPORTED;
}

HRESULT CAssemblyHostFileEndPoint::EndUploadTransaction(int32_t*) noexcept {
  return VEXO_E_NOT_SUPPORTED;
}

HRESULT CAssemblyHostFileEndPoint::SetDeployDialogSite(IuxDeployDialogSite*) noexcept {
  return VEXO_E_NOT_SUPPORTED;
}

HRESULT CAssemblyHostFileEndPoint::SendTransactionCommand(deploy::TargetCommand, int32_t*) {
  // The file has no transactions.
  return S_OK;
}

HRESULT CAssemblyHostFileEndPoint::InstallNode(AssemblyNode* node, uint8_t**,
                                               uint32_t* replyLength, int32_t*) {
  if (replyLength != nullptr) *replyLength = 0;
  ComPtr<IuxAssembly> package;
  const HRESULT hr = node->GetAssembly(package.out());
  if (hr < 0) return hr;
  return WriteRecord(package.get());
}

HRESULT CAssemblyHostFileEndPoint::UpdateNode(AssemblyNode*, uint8_t**, uint32_t*, int32_t*) {
  return E_NOTIMPL;
}

HRESULT CAssemblyHostFileEndPoint::UninstallNode(AssemblyNode*, uint8_t**, uint32_t*, int32_t*) {
  return E_NOTIMPL;
}

HRESULT CAssemblyHostFileEndPoint::SendMasterRegistry(IuxAssembly* registry, int32_t*) {
  return WriteRecord(registry);
}

HRESULT CAssemblyHostFileEndPoint::RemoveUpdatedSignatures() { return S_OK; }

HRESULT CAssemblyHostFileEndPoint::WriteRecord(IuxAssembly* package) {
  // Whatever goes wrong fails this record alone, and so the item or the
  // commit that wrote it; a failed write is E_FAIL, whatever the file layer
  // threw.
  return deploy::GuardedCall([&] { return AppendRecord(package); },
                             deploy::KeptCodes::kOutOfMemoryOnly);
}

HRESULT CAssemblyHostFileEndPoint::AppendRecord(IuxAssembly* package) {
  qo::vok::MemBufferOutputBuffer xml(0);
  HRESULT hr = qo::deploy::WritePackageToXML(package, kFormatVersion, xml);
  if (hr < 0) return hr;
  qo::vok::MallocBlock resource;
  hr = package->GetResource(resource.dataOut(), resource.sizeOut());
  if (hr < 0) return hr;

  const qo::vok::AutoBuffer& text = xml.buffer();
  const u32 xmlSize = static_cast<u32>(text.size());
  const u32 resourceSize = resource.size();
  const u32 total = (qo::vok::SafeInteger(xmlSize) + resourceSize + 8).value();

  // The whole record in one block, so that it goes out in as few writes as
  // the file takes; every write is checked, and a short one is continued.
  qo::vok::Vector<u8> record(total);
  u8* p = record.begin();
  qo::vok::StoreLE32(p, xmlSize);
  if (xmlSize != 0) std::memcpy(p + 4, text.data(), xmlSize);
  qo::vok::StoreLE32(p + 4 + xmlSize, resourceSize);
  if (resourceSize != 0) std::memcpy(p + 8 + xmlSize, resource.data(), resourceSize);

  if (m_torn) return E_FAIL;
  const qo::vok::i64 start = m_file.position();
  u32 done = 0;
  while (done < total) {
    const u32 chunk = total - done > 0x40000000u ? 0x40000000u : total - done;
    const int32_t written = m_file.write(p + done, chunk);
    if (written <= 0) {
      // The bytes that did go out would make every later record unreadable.
      if (start < 0 || (m_file.position() != start && m_file.truncate(start) != 0)) m_torn = true;
      return E_FAIL;
    }
    done += static_cast<u32>(written);
  }
  return S_OK;
}

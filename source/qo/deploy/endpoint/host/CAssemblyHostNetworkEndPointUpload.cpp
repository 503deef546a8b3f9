// The network endpoint's deployed assemblies: copies of what the deployed
// map holds, and their upload with the resource the target keeps.
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/deploy/endpoint/host/EndPointHolders.h"
#include "qo/deploy/endpoint/host/HandlerIds.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/MallocBlock.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/Vector.h"
#include "qo/vok/osdep/Allocation.h"

using qo::deploy::GuardedCall;
using qo::deploy::HeldIdentityList;
using qo::deploy::HeldWideString;
using qo::vok::ComPtr;
using qo::vok::MallocBlock;
using qo::vok::u32;
using qo::vok::WChar;
namespace deploy = qo::deploy;

namespace {

// Getters may leave a string null; the setters get an empty string in its place.
const WChar* OrEmpty(const WChar* p) { return p != nullptr ? p : u""; }

// Hands the first n packages of work out in an array of the caller's own,
// each with its reference; none (a null array) for n = 0, rather than an
// array of zero pointers whose allocation may read as a failure.
HRESULT HandOut(qo::vok::Vector<ComPtr<IuxAssembly>>& work, u32 n, IuxAssembly*** out,
                uint32_t* count) {
  *out = nullptr;
  *count = 0;
  if (n == 0) return S_OK;
  IuxAssembly** array =
      static_cast<IuxAssembly**>(qo::vok::osdep::Malloc(sizeof(IuxAssembly*) * static_cast<size_t>(n)));
  // The allocation comes before the first detach, so on failure work still owns every package and
  // releases them.
  if (array == nullptr) return E_OUTOFMEMORY;
  // Detaching moves the reference to the caller without a release. Entries from n on stay in work
  // and are released with it.
  for (u32 i = 0; i < n; ++i) array[i] = work[i].detach();
  *out = array;
  *count = n;
  return S_OK;
}

}  // namespace

// Reads everything from source before writing anything, so a failing getter leaves target
// untouched, while a failing setter leaves it partly written. The holders free what was read on
// every return.
HRESULT CAssemblyHostNetworkEndPoint::CopyAssemblyProperties(IuxAssembly* source,
                                                             IuxAssembly* target,
                                                             bool withResource) {
  if (source == nullptr || target == nullptr) return E_POINTER;
  HeldWideString identity, owner, name, signature, version, path;
  HeldIdentityList dependencies;
  MallocBlock metadata, resource;
  GUID handler = GUID_NULL;
  HRESULT hr;
  if ((hr = source->GetIdentity(identity.out())) < 0) return hr;
  if ((hr = source->GetOwner(owner.out())) < 0) return hr;
  if ((hr = source->GetName(name.out())) < 0) return hr;
  if ((hr = source->GetSignature(signature.out())) < 0) return hr;
  if ((hr = source->GetVersion(version.out())) < 0) return hr;
  if ((hr = source->GetDestinationPath(path.out())) < 0) return hr;
  if ((hr = dependencies.fetch(source)) < 0) return hr;
  if ((hr = source->GetHandlerId(&handler)) < 0) return hr;
  if ((hr = source->GetCustomMetaData(metadata.dataOut(), metadata.sizeOut())) < 0) return hr;
  // Without withResource the resource of target is neither copied nor cleared.
  if (withResource && (hr = source->GetResource(resource.dataOut(), resource.sizeOut())) < 0) {
    return hr;
  }

  if ((hr = target->SetIdentity(OrEmpty(identity.get()))) < 0) return hr;
  if ((hr = target->SetOwner(OrEmpty(owner.get()))) < 0) return hr;
  if ((hr = target->SetName(OrEmpty(name.get()))) < 0) return hr;
  if ((hr = target->SetSignature(OrEmpty(signature.get()))) < 0) return hr;
  if ((hr = target->SetVersion(OrEmpty(version.get()))) < 0) return hr;
  if ((hr = target->SetDestinationPath(OrEmpty(path.get()))) < 0) return hr;
  // Dependencies are added one by one, so the old ones go first; otherwise a target that already
  // had some would end up with a mix of both lists.
  if ((hr = target->DeleteDependencies()) < 0) return hr;
  for (u32 i = 0; i < dependencies.size(); ++i) {
    if ((hr = target->AddDependency(dependencies[i])) < 0) return hr;
  }
  if ((hr = target->SetHandlerId(handler)) < 0) return hr;
  if ((hr = target->SetCustomMetaData(metadata.data(), metadata.size())) < 0) return hr;
  if (withResource && (hr = target->SetResource(resource.data(), resource.size())) < 0) return hr;
  return S_OK;
}

HRESULT CAssemblyHostNetworkEndPoint::GetDeployedAssembly(const WChar* identity,
                                                          IuxAssembly** package) noexcept {
  return GuardedCall([&] { return DoGetDeployedAssembly(identity, package); });
}

// Hands out a fresh copy without the resource, so changes the caller makes to it do not reach the
// package in the graph.
HRESULT CAssemblyHostNetworkEndPoint::DoGetDeployedAssembly(const WChar* identity,
                                                            IuxAssembly** package) {
  if (identity == nullptr || package == nullptr) return E_POINTER;
  // The endpoint's own id is compared with itself, so this can only fail for lack of a transaction
  // id.
  HRESULT hr = CheckTransactionId(m_transactionId);
  if (hr < 0) return hr;
  auto found = m_deployed.find(identity);
  if (found == m_deployed.end()) {
    *package = nullptr;
    // An unknown identity is not an error here, unlike in DoUpload, which fails with
    // VEXO_E_CANNOT_UPLOAD.
    return S_FALSE;
  }
  ComPtr<IuxAssembly> deployed;
  if ((hr = found->second->GetAssembly(deployed.out())) < 0) return hr;
  ComPtr<IuxAssembly> copy;
  if ((hr = CreateAssemblyPackage(copy.out())) < 0) return hr;
  if ((hr = CopyAssemblyProperties(deployed.get(), copy.get(), false)) < 0) return hr;
  *package = copy.detach();
  return S_OK;
}

HRESULT CAssemblyHostNetworkEndPoint::GetAllDeployedAssemblies(IuxAssembly*** packages,
                                                               uint32_t* count) noexcept {
  return GuardedCall([&] { return DoGetAllDeployedAssemblies(packages, count); });
}

// All or nothing: one package that cannot be read or copied ends the call, and work releases the
// copies made so far. UploadAllInto, by contrast, carries on past failures.
HRESULT CAssemblyHostNetworkEndPoint::DoGetAllDeployedAssemblies(IuxAssembly*** packages,
                                                                 uint32_t* count) {
  if (packages == nullptr || count == nullptr) return E_POINTER;
  HRESULT hr = CheckTransactionId(m_transactionId);
  if (hr < 0) return hr;

  qo::vok::Vector<ComPtr<IuxAssembly>> work;
  for (auto& entry : m_deployed) {
    ComPtr<IuxAssembly> deployed;
    if ((hr = entry.second->GetAssembly(deployed.out())) < 0) return hr;
    ComPtr<IuxAssembly> copy;
    if ((hr = CreateAssemblyPackage(copy.out())) < 0) return hr;
    // work shares the same object with copy, so the properties written next show up in it.
    work.push_back(copy);
    if ((hr = CopyAssemblyProperties(deployed.get(), copy.get(), false)) < 0) return hr;
  }
  return HandOut(work, work.size(), packages, count);
}

HRESULT CAssemblyHostNetworkEndPoint::GetTargetIp(WChar** address) noexcept {
  if (address == nullptr) return E_POINTER;
  *address = AllocWideStringLen(m_targetAddress.c_str(), m_targetAddress.length());
  // A null copy is a failure only if there was text to copy; an empty address may come back as
  // null with S_OK.
  if (*address == nullptr && !m_targetAddress.empty()) return E_OUTOFMEMORY;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Upload

HRESULT CAssemblyHostNetworkEndPoint::FetchAssembly(IuxAssembly* deployed, IuxAssembly** out,
                                                    int32_t* status) {
  // UploadAllInto uses a slot again after a failed item, so out may still hold that item's
  // package.
  if (*out != nullptr) {
    (*out)->Release();
    *out = nullptr;
  }
  HRESULT hr = CreateAssemblyPackage(out);
  if (hr < 0) return hr;
  if ((hr = CopyAssemblyProperties(deployed, *out, false)) < 0) return hr;

  GUID handler = GUID_NULL;
  deployed->GetHandlerId(&handler);
  // Without a handler the target is not asked for a resource, and the package is complete as it
  // is.
  if (deploy::IsNullGuid(handler)) return S_OK;

  MallocBlock reply;
  hr = SendQuery(deployed, reply.dataOut(), reply.sizeOut(), status);
  // Only S_OK brings a resource. With S_FALSE the package stays in out without one, and each
  // caller decides whether to keep it.
  if (hr == S_OK) hr = (*out)->SetResource(reply.data(), reply.size());
  return hr;
}

HRESULT CAssemblyHostNetworkEndPoint::Upload(const WChar* identity, IuxAssembly** package,
                                             int32_t* status) noexcept {
  if (identity == nullptr || package == nullptr) return E_POINTER;
  // Null before anything else, so that a failure never leaves an old value
  // for the caller to release.
  *package = nullptr;
  const HRESULT hr = GuardedCall([&] { return DoUpload(identity, package, status); });
  // S_FALSE (the target did not give the resource) hands the package out
  // without it.
  if (hr < 0 && *package != nullptr) {
    (*package)->Release();
    *package = nullptr;
  }
  return hr;
}

// Works both in a plain lock and inside an upload transaction. FetchAssembly writes straight into
// the caller's pointer, so a package may be there even on failure; Upload releases it then.
HRESULT CAssemblyHostNetworkEndPoint::DoUpload(const WChar* identity, IuxAssembly** package,
                                               int32_t* status) {
  if (m_state != deploy::EndPointState::kLocked && m_state != deploy::EndPointState::kUploadOpen) {
    return VEXO_E_WRONG_STATE;
  }
  auto found = m_deployed.find(identity);
  if (found == m_deployed.end()) return VEXO_E_CANNOT_UPLOAD;
  ComPtr<IuxAssembly> deployed;
  const HRESULT hr = found->second->GetAssembly(deployed.out());
  if (hr < 0) return hr;
  return FetchAssembly(deployed.get(), package, status);
}

HRESULT CAssemblyHostNetworkEndPoint::UploadAll(IuxAssembly*** packages, uint32_t* count,
                                                int32_t* status) noexcept {
  if (packages == nullptr || count == nullptr) return E_POINTER;
  if (m_state != deploy::EndPointState::kLocked && m_state != deploy::EndPointState::kUploadOpen) {
    return VEXO_E_WRONG_STATE;
  }
  return GuardedCall([&] { return UploadAllInto(packages, count, status); });
}

// Fetches as many packages as it can and returns the first failure along with them. With A, B and
// C deployed and B failing, the caller gets A and C, a count of 2 and B's result, so it has to
// release the array even when the call reports an error.
HRESULT CAssemblyHostNetworkEndPoint::UploadAllInto(IuxAssembly*** out, uint32_t* count,
                                                    int32_t* status) {
  // Whatever happens below, the caller never sees an array it did not get.
  *out = nullptr;
  *count = 0;
  if (m_deployed.empty()) return S_OK;

  qo::vok::Vector<ComPtr<IuxAssembly>> work;
  // Sized for the case that all succeed; k counts the filled slots and never passes this size.
  work.resize(static_cast<u32>(m_deployed.size()));
  u32 k = 0;
  HRESULT firstError = S_OK;
  for (auto& entry : m_deployed) {
    ComPtr<IuxAssembly> deployed;
    int32_t fetchStatus = 0;
    HRESULT hr = entry.second->GetAssembly(deployed.out());
    if (hr >= 0) hr = FetchAssembly(deployed.get(), work[k].out(), &fetchStatus);
    // S_FALSE is a failure here: a package without its resource is not handed out, although Upload
    // would do so. As k does not move, the next item takes over the slot.
    if (hr == S_OK) {
      ++k;
      continue;
    }
    // Later failures are dropped, so that the returned result and status belong to the same item.
    if (firstError == S_OK) {
      firstError = hr;
      if (status != nullptr) *status = fetchStatus;
    }
  }
  if (k == 0) return firstError;
  const HRESULT hr = HandOut(work, k, out, count);
  // If the array cannot be made, nothing is handed out and that failure outranks the first item's.
  return hr < 0 ? hr : firstError;
}

// The assembly package: the unit of deployment, filled by callers through
// IuxAssembly and read by the graph, the XML writer and the endpoints.
#pragma once

#include "qo/deploy/endpoint/host/IdentityOrder.h"
#include "qo/deploy/endpoint/host/QOComObject.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "vexo/vexo_host_end.h"

class CAssemblyPackage : public IuxAssembly,
                         public CQOComObjectRootEx<CQOComSingleThreadModel> {
  QO_BEGIN_COM_MAP(CAssemblyPackage)
  QO_COM_INTERFACE_ENTRY(IuxAssembly)
  QO_END_COM_MAP()

  CAssemblyPackage();
  virtual ~CAssemblyPackage();

  // A new, empty package in out (as IuxAssembly), carrying the caller's only
  // reference.
  static HRESULT Create(void** out) noexcept;

  // Strings handed out are caller-owned wide strings (FreeWideString); byte
  // blocks and the dependency array come from malloc and go back with free.
  HRESULT GetIdentity(qo::vok::WChar** out) noexcept override;
  HRESULT SetIdentity(const qo::vok::WChar* value) noexcept override;
  HRESULT GetOwner(qo::vok::WChar** out) noexcept override;
  HRESULT SetOwner(const qo::vok::WChar* value) noexcept override;
  HRESULT GetName(qo::vok::WChar** out) noexcept override;
  HRESULT SetName(const qo::vok::WChar* value) noexcept override;
  HRESULT GetSignature(qo::vok::WChar** out) noexcept override;
  HRESULT SetSignature(const qo::vok::WChar* value) noexcept override;
  HRESULT GetVersion(qo::vok::WChar** out) noexcept override;
  HRESULT SetVersion(const qo::vok::WChar* value) noexcept override;
  HRESULT GetDestinationPath(qo::vok::WChar** out) noexcept override;
  HRESULT SetDestinationPath(const qo::vok::WChar* value) noexcept override;
  HRESULT GetHandlerId(GUID* out) noexcept override;
  HRESULT SetHandlerId(GUID value) noexcept override;
  HRESULT GetResource(uint8_t** data, uint32_t* size) noexcept override;
  HRESULT SetResource(const uint8_t* data, uint32_t size) noexcept override;
  HRESULT GetDependencies(qo::vok::WChar*** list, uint32_t* count) noexcept override;
  HRESULT AddDependency(const qo::vok::WChar* identity) noexcept override;
  HRESULT DeleteDependency(const qo::vok::WChar* identity) noexcept override;
  HRESULT DeleteDependencies() noexcept override;
  HRESULT GetCustomMetaData(uint8_t** data, uint32_t* size) noexcept override;
  HRESULT SetCustomMetaData(const uint8_t* data, uint32_t size) noexcept override;

  // This class's own object exactly, or null: not one of a class derived
  // from it, whose getters may answer otherwise. A reader that only looks
  // may then read the fields below in place, not through the getters' copies.
  // Told by the function table the object starts with, so that any caller's
  // object, one made in C included, is safely not ours.
  static const CAssemblyPackage* Own(const IuxAssembly* package) noexcept;
  const qo::vok::WString& identityRef() const { return m_identity; }
  const IdentitySet& dependencyRefs() const { return m_dependencies; }
  // Asks for the identity's text, for a pass that reads it next.
  void prefetchIdentity() const { __builtin_prefetch(m_identity.c_str()); }
  // Asks for the first dependencies' strings (not yet their text), for a
  // pass that reads them next.
  void prefetchDependencies() const {
    if (m_dependencies.empty()) return;
    const qo::vok::WString& first = *m_dependencies.begin();
    __builtin_prefetch(&first);
    __builtin_prefetch(reinterpret_cast<const char*>(&first) + 64);
  }

  // The resource itself, for a reader that copies it once where it goes;
  // valid until the next SetResource.
  const uint8_t* resourceBytes() const { return m_resource; }
  uint32_t resourceSize() const { return m_resourceSize; }

 private:
  qo::vok::WString m_identity;
  qo::vok::WString m_owner;
  qo::vok::WString m_name;
  qo::vok::WString m_signature;
  qo::vok::WString m_version;
  qo::vok::WString m_destinationPath;
  GUID m_handlerId;
  uint8_t* m_resource;
  uint8_t* m_customMetaData;
  uint32_t m_resourceSize;
  uint32_t m_customMetaDataSize;
  IdentitySet m_dependencies;
};

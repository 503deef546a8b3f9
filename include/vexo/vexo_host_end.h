/*
 * Public interface of the deployment host endpoint module, for C and C++
 * callers: the GUID type, result codes, interface identifiers, the COM-style
 * interfaces and the exported functions.
 *
 * C++ sees each interface as an abstract class whose pure virtual methods
 * are declared in slot order (no virtual destructor, so no hidden slot).
 * C sees each interface as a struct whose first member points to a table of
 * function pointers in the same order, each taking the object (`This`)
 * first. On the Itanium C++ ABI both views call the same code.
 */
#ifndef VEXO_HOST_END_H
#define VEXO_HOST_END_H

#include "vexo/vexo_types.h"

#ifndef VEXO_API
#define VEXO_API __attribute__((visibility("default")))
#endif

/* ------------------------------------------------------------------ */
/* GUIDs                                                              */
/* ------------------------------------------------------------------ */

typedef GUID IID;

/* One copy per C translation unit (the module exports no data); one entity
   program-wide in C++17. */
#if defined(__cplusplus) && __cplusplus >= 201703L
#define VEXO_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#elif defined(__GNUC__)
#define VEXO_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static const GUID name __attribute__((unused)) = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define VEXO_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif

VEXO_DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000,
                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
/* {00000000-0000-0000-C000-000000000046} */
VEXO_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000,
                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
/* {AED70C65-FDE5-4628-945E-259FB58C1DB1} */
VEXO_DEFINE_GUID(IID_IuxAssembly, 0xAED70C65, 0xFDE5, 0x4628,
                 0x94, 0x5E, 0x25, 0x9F, 0xB5, 0x8C, 0x1D, 0xB1);
/* {9C42FB0F-52C5-4C63-A916-E373944AA741} */
VEXO_DEFINE_GUID(IID_IuxAssemblySender, 0x9C42FB0F, 0x52C5, 0x4C63,
                 0xA9, 0x16, 0xE3, 0x73, 0x94, 0x4A, 0xA7, 0x41);
/* {F264E79F-0E3C-4C5F-AEDE-8A3F8DE0DF11} */
VEXO_DEFINE_GUID(IID_IuxAssemblyHostEndPoint, 0xF264E79F, 0x0E3C, 0x4C5F,
                 0xAE, 0xDE, 0x8A, 0x3F, 0x8D, 0xE0, 0xDF, 0x11);
/* {8ABACA6F-8E08-4A24-B963-1A46133DAE38} */
VEXO_DEFINE_GUID(IID_IuxAssemblyHostEndPoint2, 0x8ABACA6F, 0x8E08, 0x4A24,
                 0xB9, 0x63, 0x1A, 0x46, 0x13, 0x3D, 0xAE, 0x38);
/* {33B0AB97-2206-45E7-8F4F-AF924D746811} */
VEXO_DEFINE_GUID(IID_IuxAssemblyHostEndPoint3, 0x33B0AB97, 0x2206, 0x45E7,
                 0x8F, 0x4F, 0xAF, 0x92, 0x4D, 0x74, 0x68, 0x11);

/* ------------------------------------------------------------------ */
/* Result codes (negative means failure)                              */
/* ------------------------------------------------------------------ */

#define VEXO_HRESULT(code) ((HRESULT)(code))

#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

#define S_OK VEXO_HRESULT(0x00000000)
#define S_FALSE VEXO_HRESULT(0x00000001)
#define E_NOTIMPL VEXO_HRESULT(0x80004001)
#define E_NOINTERFACE VEXO_HRESULT(0x80004002)
#define E_POINTER VEXO_HRESULT(0x80004003)
#define E_ABORT VEXO_HRESULT(0x80004004)
#define E_FAIL VEXO_HRESULT(0x80004005)
#define E_OUTOFMEMORY VEXO_HRESULT(0x8007000E)
#define E_INVALIDARG VEXO_HRESULT(0x80070057)
#define E_ACCESSDENIED VEXO_HRESULT(0x80070005)

/* Deployment codes. */
#define VEXO_E_DEPLOY_FIRST VEXO_HRESULT(0x80DF0000)
#define VEXO_E_DEPLOY_LAST VEXO_HRESULT(0x80DF001D)
/* An assembly without identity, or one already written into the document. */
#define VEXO_E_BAD_IDENTITY VEXO_HRESULT(0x80DF0000)
/* Not supported by this endpoint or target; a reply that carries no data. */
#define VEXO_E_NOT_SUPPORTED VEXO_HRESULT(0x80DF0001)
/* A required text, container or out-pointer is null. */
#define VEXO_E_NULL_ARGUMENT VEXO_HRESULT(0x80DF0007)
/* The assembly cannot be uploaded (not deployed, or not by this endpoint). */
#define VEXO_E_CANNOT_UPLOAD VEXO_HRESULT(0x80DF0008)
/* A parser or a reply block could not be allocated. */
#define VEXO_E_NO_RESOURCES VEXO_HRESULT(0x80DF0009)
/* The connection to the target failed or the operation is not offered. */
#define VEXO_E_CONNECTION VEXO_HRESULT(0x80DF000A)
/* The deployed graph could not be rebuilt, or the commit failed. */
#define VEXO_E_COMMIT_FAILED VEXO_HRESULT(0x80DF000B)
/* The target's reply has the wrong type, or a lock reply holds no
   transaction id (fewer than 16 bytes, or all zero). */
#define VEXO_E_BAD_REPLY VEXO_HRESULT(0x80DF000D)
/* The master registry is malformed or belongs to another endpoint. */
#define VEXO_E_BAD_REGISTRY VEXO_HRESULT(0x80DF000E)
/* The target's list of updated signatures cannot be read. */
#define VEXO_E_BAD_SIGNATURES VEXO_HRESULT(0x80DF000F)
/* A dependency is neither deployed nor being deployed. */
#define VEXO_E_MISSING_DEPENDENCY VEXO_HRESULT(0x80DF0010)
/* A text length of 0 or less. */
#define VEXO_E_BAD_LENGTH VEXO_HRESULT(0x80DF0011)
/* The target holds no master registry. */
#define VEXO_E_NO_REGISTRY VEXO_HRESULT(0x80DF0012)
/* Already locked, or a transaction is open. */
#define VEXO_E_BUSY VEXO_HRESULT(0x80DF0015)
/* No transaction open, or no lock held. */
#define VEXO_E_NO_TRANSACTION VEXO_HRESULT(0x80DF0016)
/* A transaction id that is not the one held. */
#define VEXO_E_WRONG_TRANSACTION VEXO_HRESULT(0x80DF0017)
/* The wait for the target ran out of time. */
#define VEXO_E_TIMEOUT VEXO_HRESULT(0x80DF0019)
/* The endpoint is not in the state the operation needs. */
#define VEXO_E_WRONG_STATE VEXO_HRESULT(0x80DF001B)
/* No deploy item left. */
#define VEXO_E_NO_MORE_DEPLOY_ITEMS VEXO_HRESULT(0x80DF001C)
/* No undeploy item left. */
#define VEXO_E_NO_MORE_UNDEPLOY_ITEMS VEXO_HRESULT(0x80DF001D)

/* ------------------------------------------------------------------ */
/* Enumerations (32-bit)                                              */
/* ------------------------------------------------------------------ */

/* What AddItemToDeploy does with a package. */
typedef enum _deployState {
  VEXO_DEPLOY_STATE_UNCHANGED = 0, /* keep the deployed assembly as it is */
  VEXO_DEPLOY_STATE_RECORD = 1,    /* record as deployed, transfer nothing */
  VEXO_DEPLOY_STATE_DEPLOY = 2     /* install, or update when deployed */
} _deployState;

/* What happened to one item of a transaction. */
typedef enum _currentItemStatus {
  VEXO_ITEM_STATUS_INSTALLED = 0,
  VEXO_ITEM_STATUS_UPDATED = 1,
  VEXO_ITEM_STATUS_UNINSTALLED = 2
} _currentItemStatus;

/* The endpoints CreateAssemblyHostEndPoint2 makes. */
typedef enum _endPointKind {
  VEXO_ENDPOINT_KIND_NETWORK = 0, /* location is the target's address */
  VEXO_ENDPOINT_KIND_FILE = 1     /* location is the directory of the record file */
} _endPointKind;

/* ------------------------------------------------------------------ */
/* Interfaces                                                         */
/* ------------------------------------------------------------------ */

#ifdef __cplusplus

/* The caller's dialog site; handed over but never called. */
struct IuxDeployDialogSite;

struct IUnknown {
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  /* Objects die through Release, never through an interface pointer. */
  ~IUnknown() = default;
};

struct IuxAssembly : public IUnknown {
  virtual HRESULT GetIdentity(VEXO_WCHAR** out) = 0;
  virtual HRESULT SetIdentity(const VEXO_WCHAR* value) = 0;
  virtual HRESULT GetOwner(VEXO_WCHAR** out) = 0;
  virtual HRESULT SetOwner(const VEXO_WCHAR* value) = 0;
  virtual HRESULT GetName(VEXO_WCHAR** out) = 0;
  virtual HRESULT SetName(const VEXO_WCHAR* value) = 0;
  virtual HRESULT GetSignature(VEXO_WCHAR** out) = 0;
  virtual HRESULT SetSignature(const VEXO_WCHAR* value) = 0;
  virtual HRESULT GetVersion(VEXO_WCHAR** out) = 0;
  virtual HRESULT SetVersion(const VEXO_WCHAR* value) = 0;
  virtual HRESULT GetDestinationPath(VEXO_WCHAR** out) = 0;
  virtual HRESULT SetDestinationPath(const VEXO_WCHAR* value) = 0;
  virtual HRESULT GetHandlerId(GUID* out) = 0;
  virtual HRESULT SetHandlerId(GUID value) = 0;
  virtual HRESULT GetResource(uint8_t** data, uint32_t* size) = 0;
  virtual HRESULT SetResource(const uint8_t* data, uint32_t size) = 0;
  virtual HRESULT GetDependencies(VEXO_WCHAR*** list, uint32_t* count) = 0;
  virtual HRESULT AddDependency(const VEXO_WCHAR* identity) = 0;
  virtual HRESULT DeleteDependency(const VEXO_WCHAR* identity) = 0;
  virtual HRESULT DeleteDependencies() = 0;
  virtual HRESULT GetCustomMetaData(uint8_t** data, uint32_t* size) = 0;
  virtual HRESULT SetCustomMetaData(const uint8_t* data, uint32_t size) = 0;

 protected:
  ~IuxAssembly() = default;
};

struct IuxAssemblySender : public IUnknown {
  virtual HRESULT Connect(GUID connectionId) = 0;
  virtual HRESULT BlockingSend(IuxAssembly* package, uint32_t requestKind, GUID transactionId,
                               uint8_t** reply, uint32_t* replyLength, int32_t* status) = 0;
  virtual HRESULT Disconnect() = 0;

 protected:
  ~IuxAssemblySender() = default;
};

struct IuxAssemblyHostEndPoint : public IUnknown {
  /* A network target whose lock reply holds no transaction id (fewer than
     16 bytes, or all zero) is not locked: the unlock command is sent, the
     endpoint disconnects and the result is VEXO_E_BAD_REPLY. */
  virtual HRESULT LockTarget() = 0;
  virtual HRESULT UnlockTarget() = 0;
  virtual HRESULT AddItemToDeploy(IuxAssembly* package, _deployState state) = 0;
  virtual HRESULT GetItemsAddedForDeploy(IuxAssembly*** packages, uint32_t* count) = 0;
  virtual HRESULT BeginDeployTransaction(uint32_t* itemCount, int32_t* status) = 0;
  virtual HRESULT DeployNextItem(_currentItemStatus* itemStatus, VEXO_WCHAR** itemName,
                                 int32_t* status) = 0;
  virtual HRESULT EndDeployTransaction(int32_t* status) = 0;
  virtual HRESULT Upload(const VEXO_WCHAR* identity, IuxAssembly** package, int32_t* status) = 0;
  virtual HRESULT UploadAll(IuxAssembly*** packages, uint32_t* count, int32_t* status) = 0;
  virtual HRESULT AddItemToUndeploy(const VEXO_WCHAR* identity,
                                    const VEXO_WCHAR* parentIdentity) = 0;
  virtual HRESULT GetItemsAddedForUndeploy(VEXO_WCHAR*** identities,
                                           VEXO_WCHAR*** parentIdentities, uint32_t* count) = 0;
  virtual HRESULT BeginUndeployTransaction(uint32_t* itemCount, int32_t* status) = 0;
  virtual HRESULT UndeployNextItem(_currentItemStatus* itemStatus, VEXO_WCHAR** itemName,
                                   int32_t* status) = 0;
  virtual HRESULT UndeployAll(_currentItemStatus** itemStatuses, uint32_t* statusCount,
                              VEXO_WCHAR*** itemNames, uint32_t* nameCount, int32_t* status) = 0;
  virtual HRESULT EndUndeployTransaction(int32_t* status) = 0;
  virtual HRESULT GetDeployedAssembly(const VEXO_WCHAR* identity, IuxAssembly** package) = 0;
  virtual HRESULT GetAllDeployedAssemblies(IuxAssembly*** packages, uint32_t* count) = 0;
  virtual HRESULT GetTargetIp(VEXO_WCHAR** address) = 0;

 protected:
  ~IuxAssemblyHostEndPoint() = default;
};

struct IuxAssemblyHostEndPoint2 : public IuxAssemblyHostEndPoint {
  virtual HRESULT CheckLock() = 0;
  virtual HRESULT BeginUploadTransaction(int32_t* status) = 0;
  virtual HRESULT EndUploadTransaction(int32_t* status) = 0;

 protected:
  ~IuxAssemblyHostEndPoint2() = default;
};

struct IuxAssemblyHostEndPoint3 : public IuxAssemblyHostEndPoint2 {
  virtual HRESULT SetDeployDialogSite(IuxDeployDialogSite* site) = 0;

 protected:
  ~IuxAssemblyHostEndPoint3() = default;
};

#else /* C */

typedef struct IuxDeployDialogSite IuxDeployDialogSite;
typedef struct IUnknown IUnknown;
typedef struct IuxAssembly IuxAssembly;
typedef struct IuxAssemblySender IuxAssemblySender;
typedef struct IuxAssemblyHostEndPoint IuxAssemblyHostEndPoint;
typedef struct IuxAssemblyHostEndPoint2 IuxAssemblyHostEndPoint2;
typedef struct IuxAssemblyHostEndPoint3 IuxAssemblyHostEndPoint3;

/* Slot groups, shared by each interface's table and those derived from it. */
#define VEXO_SLOTS_IUnknown(T)                                                                 \
  HRESULT (*QueryInterface)(T* This, const IID* iid, void** out);                              \
  uint32_t (*AddRef)(T* This);                                                                 \
  uint32_t (*Release)(T* This);

#define VEXO_SLOTS_IuxAssembly(T)                                                              \
  HRESULT (*GetIdentity)(T* This, VEXO_WCHAR** out);                                           \
  HRESULT (*SetIdentity)(T* This, const VEXO_WCHAR* value);                                    \
  HRESULT (*GetOwner)(T* This, VEXO_WCHAR** out);                                              \
  HRESULT (*SetOwner)(T* This, const VEXO_WCHAR* value);                                       \
  HRESULT (*GetName)(T* This, VEXO_WCHAR** out);                                               \
  HRESULT (*SetName)(T* This, const VEXO_WCHAR* value);                                        \
  HRESULT (*GetSignature)(T* This, VEXO_WCHAR** out);                                          \
  HRESULT (*SetSignature)(T* This, const VEXO_WCHAR* value);                                   \
  HRESULT (*GetVersion)(T* This, VEXO_WCHAR** out);                                            \
  HRESULT (*SetVersion)(T* This, const VEXO_WCHAR* value);                                     \
  HRESULT (*GetDestinationPath)(T* This, VEXO_WCHAR** out);                                    \
  HRESULT (*SetDestinationPath)(T* This, const VEXO_WCHAR* value);                             \
  HRESULT (*GetHandlerId)(T* This, GUID* out);                                                 \
  HRESULT (*SetHandlerId)(T* This, GUID value);                                                \
  HRESULT (*GetResource)(T* This, uint8_t** data, uint32_t* size);                             \
  HRESULT (*SetResource)(T* This, const uint8_t* data, uint32_t size);                         \
  HRESULT (*GetDependencies)(T* This, VEXO_WCHAR*** list, uint32_t* count);                    \
  HRESULT (*AddDependency)(T* This, const VEXO_WCHAR* identity);                               \
  HRESULT (*DeleteDependency)(T* This, const VEXO_WCHAR* identity);                            \
  HRESULT (*DeleteDependencies)(T* This);                                                      \
  HRESULT (*GetCustomMetaData)(T* This, uint8_t** data, uint32_t* size);                       \
  HRESULT (*SetCustomMetaData)(T* This, const uint8_t* data, uint32_t size);

#define VEXO_SLOTS_IuxAssemblySender(T)                                                        \
  HRESULT (*Connect)(T* This, GUID connectionId);                                              \
  HRESULT (*BlockingSend)(T* This, IuxAssembly* package, uint32_t requestKind,                 \
                          GUID transactionId, uint8_t** reply, uint32_t* replyLength,          \
                          int32_t* status);                                                    \
  HRESULT (*Disconnect)(T* This);

#define VEXO_SLOTS_IuxAssemblyHostEndPoint(T)                                                  \
  HRESULT (*LockTarget)(T* This);                                                              \
  HRESULT (*UnlockTarget)(T* This);                                                            \
  HRESULT (*AddItemToDeploy)(T* This, IuxAssembly* package, _deployState state);               \
  HRESULT (*GetItemsAddedForDeploy)(T* This, IuxAssembly*** packages, uint32_t* count);        \
  HRESULT (*BeginDeployTransaction)(T* This, uint32_t* itemCount, int32_t* status);            \
  HRESULT (*DeployNextItem)(T* This, _currentItemStatus* itemStatus,                           \
                            VEXO_WCHAR** itemName, int32_t* status);                           \
  HRESULT (*EndDeployTransaction)(T* This, int32_t* status);                                   \
  HRESULT (*Upload)(T* This, const VEXO_WCHAR* identity, IuxAssembly** package,                \
                    int32_t* status);                                                          \
  HRESULT (*UploadAll)(T* This, IuxAssembly*** packages, uint32_t* count,                      \
                       int32_t* status);                                                       \
  HRESULT (*AddItemToUndeploy)(T* This, const VEXO_WCHAR* identity,                            \
                               const VEXO_WCHAR* parentIdentity);                          \
  HRESULT (*GetItemsAddedForUndeploy)(T* This, VEXO_WCHAR*** identities,                       \
                                      VEXO_WCHAR*** parentIdentities, uint32_t* count);        \
  HRESULT (*BeginUndeployTransaction)(T* This, uint32_t* itemCount, int32_t* status);          \
  HRESULT (*UndeployNextItem)(T* This, _currentItemStatus* itemStatus,                         \
                              VEXO_WCHAR** itemName, int32_t* status);                         \
  HRESULT (*UndeployAll)(T* This, _currentItemStatus** itemStatuses,                           \
                         uint32_t* statusCount, VEXO_WCHAR*** itemNames,                       \
                         uint32_t* nameCount, int32_t* status);                                \
  HRESULT (*EndUndeployTransaction)(T* This, int32_t* status);                                 \
  HRESULT (*GetDeployedAssembly)(T* This, const VEXO_WCHAR* identity,                          \
                                 IuxAssembly** package);                                       \
  HRESULT (*GetAllDeployedAssemblies)(T* This, IuxAssembly*** packages,                        \
                                      uint32_t* count);                                        \
  HRESULT (*GetTargetIp)(T* This, VEXO_WCHAR** address);

#define VEXO_SLOTS_IuxAssemblyHostEndPoint2(T)                                                 \
  HRESULT (*CheckLock)(T* This);                                                               \
  HRESULT (*BeginUploadTransaction)(T* This, int32_t* status);                                 \
  HRESULT (*EndUploadTransaction)(T* This, int32_t* status);

#define VEXO_SLOTS_IuxAssemblyHostEndPoint3(T)                                                 \
  HRESULT (*SetDeployDialogSite)(T* This, IuxDeployDialogSite* site);

typedef struct IUnknownVtbl {
  VEXO_SLOTS_IUnknown(IUnknown)
} IUnknownVtbl;
struct IUnknown {
  const IUnknownVtbl* lpVtbl;
};

typedef struct IuxAssemblyVtbl {
  VEXO_SLOTS_IUnknown(IuxAssembly)
  VEXO_SLOTS_IuxAssembly(IuxAssembly)
} IuxAssemblyVtbl;
struct IuxAssembly {
  const IuxAssemblyVtbl* lpVtbl;
};

typedef struct IuxAssemblySenderVtbl {
  VEXO_SLOTS_IUnknown(IuxAssemblySender)
  VEXO_SLOTS_IuxAssemblySender(IuxAssemblySender)
} IuxAssemblySenderVtbl;
struct IuxAssemblySender {
  const IuxAssemblySenderVtbl* lpVtbl;
};

typedef struct IuxAssemblyHostEndPointVtbl {
  VEXO_SLOTS_IUnknown(IuxAssemblyHostEndPoint)
  VEXO_SLOTS_IuxAssemblyHostEndPoint(IuxAssemblyHostEndPoint)
} IuxAssemblyHostEndPointVtbl;
struct IuxAssemblyHostEndPoint {
  const IuxAssemblyHostEndPointVtbl* lpVtbl;
};

typedef struct IuxAssemblyHostEndPoint2Vtbl {
  VEXO_SLOTS_IUnknown(IuxAssemblyHostEndPoint2)
  VEXO_SLOTS_IuxAssemblyHostEndPoint(IuxAssemblyHostEndPoint2)
  VEXO_SLOTS_IuxAssemblyHostEndPoint2(IuxAssemblyHostEndPoint2)
} IuxAssemblyHostEndPoint2Vtbl;
struct IuxAssemblyHostEndPoint2 {
  const IuxAssemblyHostEndPoint2Vtbl* lpVtbl;
};

typedef struct IuxAssemblyHostEndPoint3Vtbl {
  VEXO_SLOTS_IUnknown(IuxAssemblyHostEndPoint3)
  VEXO_SLOTS_IuxAssemblyHostEndPoint(IuxAssemblyHostEndPoint3)
  VEXO_SLOTS_IuxAssemblyHostEndPoint2(IuxAssemblyHostEndPoint3)
  VEXO_SLOTS_IuxAssemblyHostEndPoint3(IuxAssemblyHostEndPoint3)
} IuxAssemblyHostEndPoint3Vtbl;
struct IuxAssemblyHostEndPoint3 {
  const IuxAssemblyHostEndPoint3Vtbl* lpVtbl;
};

#endif /* __cplusplus */

/* ------------------------------------------------------------------ */
/* Exported functions                                                 */
/* ------------------------------------------------------------------ */

#ifdef __cplusplus
extern "C" {
#endif

/* A new, empty package carrying one reference for the caller. */
VEXO_API HRESULT CreateAssemblyPackage(IuxAssembly** out);
/* A package sender for a target named in narrow text. */
VEXO_API HRESULT CreateAssemblyPackageSender(const char* target, IuxAssemblySender** out);
/* A package sender for a target named in wide text. */
VEXO_API HRESULT CreateAssemblyPackageSender2(const VEXO_WCHAR* target, IuxAssemblySender** out);
/* A network endpoint. */
VEXO_API HRESULT CreateAssemblyHostEndPoint(const VEXO_WCHAR* name, const VEXO_WCHAR* location,
                                            IuxAssemblyHostEndPoint** out);
/* An endpoint of the given kind, one of _endPointKind. */
VEXO_API HRESULT CreateAssemblyHostEndPoint2(const VEXO_WCHAR* name, uint32_t kind,
                                             const VEXO_WCHAR* location,
                                             IuxAssemblyHostEndPoint2** out);
/* One package as XML; the text is a caller-owned wide string. */
VEXO_API HRESULT WriteAssemblyPackageToXML(IuxAssembly* package, VEXO_WCHAR** xml);
/* An array of packages as a master registry of the given name. */
VEXO_API HRESULT WriteAssemblyPackagesToXML(IuxAssembly** packages, uint32_t count,
                                            const VEXO_WCHAR* name, VEXO_WCHAR** xml);
/* The module's "key=value" version strings, ended by a null pointer. */
VEXO_API const char* const* nQOVersion_VEXO_HOST_END_getVersionStringArray(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXO_HOST_END_H */

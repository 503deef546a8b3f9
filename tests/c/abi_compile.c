/* The public header compiled as C11: layout checks, and callers that go
   through each interface's function table. */
#include <stddef.h>

#include "vexo/vexo_host_end.h"
#include "abi_drive.h"

/* Checks at compile time that a member sits in slot n, counting from 0, by comparing its offset
   with n function pointers. With 8-byte pointers slot 3 must be at offset 24. The message is
   pasted from the arguments, for example "IuxAssemblyVtbl.GetIdentity". */
#define SLOT(table, member, n) \
  _Static_assert(offsetof(table, member) == (n) * sizeof(void (*)(void)), #table "." #member)

/* The fields add up without padding: 4 + 2 + 2 + 8 = 16. */
_Static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
_Static_assert(offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
                   offsetof(GUID, Data4) == 8,
               "GUID fields");
/* The character type is fixed at two bytes because the host's wchar_t may be four, and strings
   cross the interface as arrays of these units. */
_Static_assert(sizeof(HRESULT) == 4 && sizeof(VEXO_WCHAR) == 2, "scalar sizes");
/* C leaves the size of an enum to the compiler. Methods here write a status through a pointer and
   take a deploy state by value, so both sides must agree on four bytes. */
_Static_assert(sizeof(_deployState) == 4 && sizeof(_currentItemStatus) == 4, "32-bit enums");
_Static_assert(VEXO_ENDPOINT_KIND_NETWORK == 0 && VEXO_ENDPOINT_KIND_FILE == 1, "endpoint kinds");
/* The cast compares bit patterns, since a failure HRESULT is a negative signed number. */
_Static_assert((uint32_t)E_ACCESSDENIED == 0x80070005u, "access denied");
/* With the table pointer at offset 0, an interface pointer can be used as an IUnknown*, as the
   three helpers at the end do. */
_Static_assert(offsetof(IUnknown, lpVtbl) == 0, "table pointer first");
_Static_assert(sizeof(IuxAssemblyHostEndPoint3) == sizeof(void*), "one table pointer");

_Static_assert(S_OK == 0 && S_FALSE == 1, "success codes");
/* Callers tell failure from success by the sign alone, so S_FALSE (1) still counts as success. */
_Static_assert(E_NOTIMPL < 0 && E_INVALIDARG < 0 && VEXO_E_DEPLOY_FIRST < 0, "failures negative");
_Static_assert((uint32_t)E_NOINTERFACE == 0x80004002u && (uint32_t)E_OUTOFMEMORY == 0x8007000Eu,
               "COM codes");
_Static_assert((uint32_t)VEXO_E_NO_MORE_UNDEPLOY_ITEMS == 0x80DF001Du, "deployment codes");

/* QueryInterface at 0 and Release at 2 leave exactly one slot between them, for AddRef. */
SLOT(IUnknownVtbl, QueryInterface, 0);
SLOT(IUnknownVtbl, Release, 2);
/* An interface's own methods start at slot 3, after the three of IUnknown. A method inserted or
   removed in the header shifts the later ones, and the next checked slot fails to compile. */
SLOT(IuxAssemblyVtbl, GetIdentity, 3);
SLOT(IuxAssemblyVtbl, GetHandlerId, 15);
SLOT(IuxAssemblyVtbl, SetHandlerId, 16);
SLOT(IuxAssemblyVtbl, GetDependencies, 19);
SLOT(IuxAssemblyVtbl, SetCustomMetaData, 24);
/* The last slot plus one: 24 + 1 = 25. This also catches a method appended after the last one
   checked by name. */
_Static_assert(sizeof(IuxAssemblyVtbl) == 25 * sizeof(void (*)(void)), "IuxAssembly slots");
SLOT(IuxAssemblySenderVtbl, Connect, 3);
SLOT(IuxAssemblySenderVtbl, Disconnect, 5);
_Static_assert(sizeof(IuxAssemblySenderVtbl) == 6 * sizeof(void (*)(void)), "sender slots");
/* The endpoint tables extend one another: the first ends at slot 20, the second runs on from 21 to
   23, and the third adds slot 24. Existing slots must keep their numbers, or callers built for an
   earlier interface would reach the wrong method. */
SLOT(IuxAssemblyHostEndPointVtbl, LockTarget, 3);
SLOT(IuxAssemblyHostEndPointVtbl, GetTargetIp, 20);
SLOT(IuxAssemblyHostEndPoint2Vtbl, CheckLock, 21);
SLOT(IuxAssemblyHostEndPoint2Vtbl, EndUploadTransaction, 23);
SLOT(IuxAssemblyHostEndPoint3Vtbl, UndeployAll, 16);
SLOT(IuxAssemblyHostEndPoint3Vtbl, SetDeployDialogSite, 24);
_Static_assert(sizeof(IuxAssemblyHostEndPoint3Vtbl) == 25 * sizeof(void (*)(void)),
               "endpoint slots");

/* Makes a pointer argument from an address inside the caller's block, so the function using it
   needs a variable named base. The index k counts only a method's pointer arguments; sizes, enums
   and GUIDs passed by value are skipped. */
#define ARG(type, slot, k) ((type)(void*)(base + ABI_ARG_OFFSET(slot, k)))

/* Calls each method once in table order and stores its result at the index equal to its slot, so r
   needs room for 25 entries. HRESULTs are cast to uint32_t, which keeps their bits. */
void AbiDriveAssembly(IuxAssembly* p, unsigned char* base, const GUID* guid, uint32_t* r) {
  const IuxAssemblyVtbl* v = p->lpVtbl;
  r[0] = (uint32_t)v->QueryInterface(p, ARG(const IID*, 0, 0), ARG(void**, 0, 1));
  /* AddRef comes before Release, so by COM's counting rules the pair leaves the count unchanged
     and p stays usable for the calls that follow. */
  r[1] = v->AddRef(p);
  r[2] = v->Release(p);
  r[3] = (uint32_t)v->GetIdentity(p, ARG(VEXO_WCHAR**, 3, 0));
  r[4] = (uint32_t)v->SetIdentity(p, ARG(const VEXO_WCHAR*, 4, 0));
  r[5] = (uint32_t)v->GetOwner(p, ARG(VEXO_WCHAR**, 5, 0));
  r[6] = (uint32_t)v->SetOwner(p, ARG(const VEXO_WCHAR*, 6, 0));
  r[7] = (uint32_t)v->GetName(p, ARG(VEXO_WCHAR**, 7, 0));
  r[8] = (uint32_t)v->SetName(p, ARG(const VEXO_WCHAR*, 8, 0));
  r[9] = (uint32_t)v->GetSignature(p, ARG(VEXO_WCHAR**, 9, 0));
  r[10] = (uint32_t)v->SetSignature(p, ARG(const VEXO_WCHAR*, 10, 0));
  r[11] = (uint32_t)v->GetVersion(p, ARG(VEXO_WCHAR**, 11, 0));
  r[12] = (uint32_t)v->SetVersion(p, ARG(const VEXO_WCHAR*, 12, 0));
  r[13] = (uint32_t)v->GetDestinationPath(p, ARG(VEXO_WCHAR**, 13, 0));
  r[14] = (uint32_t)v->SetDestinationPath(p, ARG(const VEXO_WCHAR*, 14, 0));
  r[15] = (uint32_t)v->GetHandlerId(p, ARG(GUID*, 15, 0));
  /* The GUID is passed as a 16-byte structure by value, not by address, so caller and callee must
     agree on how the platform passes such structures. */
  r[16] = (uint32_t)v->SetHandlerId(p, *guid);
  r[17] = (uint32_t)v->GetResource(p, ARG(uint8_t**, 17, 0), ARG(uint32_t*, 17, 1));
  /* The setter takes the size by value, whereas the getter above returns it through a pointer. */
  r[18] = (uint32_t)v->SetResource(p, ARG(const uint8_t*, 18, 0), ABI_SIZE(18));
  r[19] = (uint32_t)v->GetDependencies(p, ARG(VEXO_WCHAR***, 19, 0), ARG(uint32_t*, 19, 1));
  r[20] = (uint32_t)v->AddDependency(p, ARG(const VEXO_WCHAR*, 20, 0));
  r[21] = (uint32_t)v->DeleteDependency(p, ARG(const VEXO_WCHAR*, 21, 0));
  r[22] = (uint32_t)v->DeleteDependencies(p);
  r[23] = (uint32_t)v->GetCustomMetaData(p, ARG(uint8_t**, 23, 0), ARG(uint32_t*, 23, 1));
  r[24] = (uint32_t)v->SetCustomMetaData(p, ARG(const uint8_t*, 24, 0), ABI_SIZE(24));
}

/* Same scheme as AbiDriveAssembly with six slots, so r needs six entries. */
void AbiDriveSender(IuxAssemblySender* p, unsigned char* base, const GUID* guid, uint32_t* r) {
  const IuxAssemblySenderVtbl* v = p->lpVtbl;
  r[0] = (uint32_t)v->QueryInterface(p, ARG(const IID*, 0, 0), ARG(void**, 0, 1));
  r[1] = v->AddRef(p);
  r[2] = v->Release(p);
  r[3] = (uint32_t)v->Connect(p, *guid);
  /* The hardest call of this table: a structure by value sits between a size and three more
     pointers, so a disagreement about passing it would displace the arguments after it. The
     pointer index runs 0 to 3 across the gap. */
  r[4] = (uint32_t)v->BlockingSend(p, ARG(IuxAssembly*, 4, 0), ABI_SIZE(4), *guid,
                                   ARG(uint8_t**, 4, 1), ARG(uint32_t*, 4, 2),
                                   ARG(int32_t*, 4, 3));
  r[5] = (uint32_t)v->Disconnect(p);
}

/* Drives the whole chain of endpoint interfaces through the newest table, which holds the
   inherited slots too; r needs 25 entries. There is no guid parameter because none of these
   methods takes one. */
void AbiDriveEndPoint(IuxAssemblyHostEndPoint3* p, unsigned char* base, uint32_t* r) {
  const IuxAssemblyHostEndPoint3Vtbl* v = p->lpVtbl;
  r[0] = (uint32_t)v->QueryInterface(p, ARG(const IID*, 0, 0), ARG(void**, 0, 1));
  r[1] = v->AddRef(p);
  r[2] = v->Release(p);
  r[3] = (uint32_t)v->LockTarget(p);
  r[4] = (uint32_t)v->UnlockTarget(p);
  /* The enum travels by value here, which is why its size is asserted above. */
  r[5] = (uint32_t)v->AddItemToDeploy(p, ARG(IuxAssembly*, 5, 0), VEXO_DEPLOY_STATE_DEPLOY);
  r[6] = (uint32_t)v->GetItemsAddedForDeploy(p, ARG(IuxAssembly***, 6, 0),
                                             ARG(uint32_t*, 6, 1));
  r[7] = (uint32_t)v->BeginDeployTransaction(p, ARG(uint32_t*, 7, 0), ARG(int32_t*, 7, 1));
  r[8] = (uint32_t)v->DeployNextItem(p, ARG(_currentItemStatus*, 8, 0),
                                     ARG(VEXO_WCHAR**, 8, 1), ARG(int32_t*, 8, 2));
  r[9] = (uint32_t)v->EndDeployTransaction(p, ARG(int32_t*, 9, 0));
  r[10] = (uint32_t)v->Upload(p, ARG(const VEXO_WCHAR*, 10, 0), ARG(IuxAssembly**, 10, 1),
                              ARG(int32_t*, 10, 2));
  r[11] = (uint32_t)v->UploadAll(p, ARG(IuxAssembly***, 11, 0), ARG(uint32_t*, 11, 1),
                                 ARG(int32_t*, 11, 2));
  r[12] = (uint32_t)v->AddItemToUndeploy(p, ARG(const VEXO_WCHAR*, 12, 0),
                                         ARG(const VEXO_WCHAR*, 12, 1));
  r[13] = (uint32_t)v->GetItemsAddedForUndeploy(p, ARG(VEXO_WCHAR***, 13, 0),
                                                ARG(VEXO_WCHAR***, 13, 1),
                                                ARG(uint32_t*, 13, 2));
  r[14] = (uint32_t)v->BeginUndeployTransaction(p, ARG(uint32_t*, 14, 0), ARG(int32_t*, 14, 1));
  r[15] = (uint32_t)v->UndeployNextItem(p, ARG(_currentItemStatus*, 15, 0),
                                        ARG(VEXO_WCHAR**, 15, 1), ARG(int32_t*, 15, 2));
  /* With the object pointer this makes six arguments, the longest list in this function, all of
     them pointers. */
  r[16] = (uint32_t)v->UndeployAll(p, ARG(_currentItemStatus**, 16, 0), ARG(uint32_t*, 16, 1),
                                   ARG(VEXO_WCHAR***, 16, 2), ARG(uint32_t*, 16, 3),
                                   ARG(int32_t*, 16, 4));
  r[17] = (uint32_t)v->EndUndeployTransaction(p, ARG(int32_t*, 17, 0));
  r[18] = (uint32_t)v->GetDeployedAssembly(p, ARG(const VEXO_WCHAR*, 18, 0),
                                           ARG(IuxAssembly**, 18, 1));
  r[19] = (uint32_t)v->GetAllDeployedAssemblies(p, ARG(IuxAssembly***, 19, 0),
                                                ARG(uint32_t*, 19, 1));
  r[20] = (uint32_t)v->GetTargetIp(p, ARG(VEXO_WCHAR**, 20, 0));
  r[21] = (uint32_t)v->CheckLock(p);
  r[22] = (uint32_t)v->BeginUploadTransaction(p, ARG(int32_t*, 22, 0));
  r[23] = (uint32_t)v->EndUploadTransaction(p, ARG(int32_t*, 23, 0));
  r[24] = (uint32_t)v->SetDeployDialogSite(p, ARG(IuxDeployDialogSite*, 24, 0));
}

/* These helpers use only the first three slots, so p may point to any of the interfaces once it is
   cast to IUnknown*. */
HRESULT AbiQueryInterface(IUnknown* p, const IID* iid, void** out) {
  return p->lpVtbl->QueryInterface(p, iid, out);
}
uint32_t AbiAddRef(IUnknown* p) { return p->lpVtbl->AddRef(p); }
/* By COM's rules the object may be gone when this returns, so the caller must not use p again
   unless it holds another reference. */
uint32_t AbiRelease(IUnknown* p) { return p->lpVtbl->Release(p); }

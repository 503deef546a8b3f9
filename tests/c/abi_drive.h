/* Callers compiled as C that go through the C view of the public header;
   the host tests hand them C++ objects. */
#ifndef TESTS_C_ABI_DRIVE_H
#define TESTS_C_ABI_DRIVE_H

#include "vexo/vexo_host_end.h"

/* Pointer argument k of slot s is base + ABI_ARG_OFFSET(s, k); base must
   hold ABI_ARG_AREA bytes, 8-aligned. Integer arguments are the ABI_*
   values below. Each slot's result goes to results[s] as 32 bits. */
#define ABI_ARG_OFFSET(slot, k) ((slot) * 64 + (k) * 8)
#define ABI_ARG_AREA (32 * 64)
#define ABI_SIZE(slot) (0xA5C30000u + (slot))

#ifdef __cplusplus
extern "C" {
#endif

void AbiDriveAssembly(IuxAssembly* p, unsigned char* base, const GUID* guid, uint32_t* results);
void AbiDriveSender(IuxAssemblySender* p, unsigned char* base, const GUID* guid,
                    uint32_t* results);
void AbiDriveEndPoint(IuxAssemblyHostEndPoint3* p, unsigned char* base, uint32_t* results);
HRESULT AbiQueryInterface(IUnknown* p, const IID* iid, void** out);
uint32_t AbiAddRef(IUnknown* p);
uint32_t AbiRelease(IUnknown* p);

#ifdef __cplusplus
}
#endif

#endif

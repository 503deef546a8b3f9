/* Basic types shared by the module and its callers (C or C++). */
#ifndef VEXO_TYPES_H
#define VEXO_TYPES_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

/* The wide character of every interface: a 16-bit unit on every host. */
typedef char16_t VEXO_WCHAR;

/* COM-style result code: negative means failure. */
typedef int32_t HRESULT;

/* 16 bytes in host order; a trivial struct, so passing it by value is the
   same in C and C++. */
typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;

#endif

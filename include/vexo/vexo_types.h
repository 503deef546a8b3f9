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

#endif

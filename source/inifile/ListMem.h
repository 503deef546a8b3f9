// ListMem: the INI reader's growable array of fixed-size elements, kept in
// one heap block that starts with a small header. Positions are 1-based.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kListMemMagic = 0x4C495354u, /* "LIST" */
  kListMemGrowthStep = 10u,
  kListMemReserved = 4u
};

typedef struct ListMemHeader {
  uint32_t magic;
  uint32_t growthStep;
  uint32_t reserved;
  uint32_t capacity;
  uint32_t elementSize;
  uint32_t count;
  /* the elements follow */
} ListMemHeader;

typedef struct ListMem {
  ListMemHeader* block;
  uint32_t blockSize; /* bytes, header included */
} ListMem;

/* Result 0 when key and element are equal. The element argument points at
   the element inside the list (for a list of pointers: at the pointer). */
typedef int (*ListMemCompareFn)(const void* key, const void* element);

/* Byte count that ListMemBlockCompare compares; ListMemFind sets it when it
   is called without a comparison function. */
extern uint32_t gListMemBlockCompareSize;

int ListMemBlockCompare(const void* key, const void* element);

/* 0, or -12 when memory runs out. The list must be zeroed or freed before. */
int ListMemInit(ListMem* list, uint32_t elementSize);
/* Frees the block (not what the elements point to). Safe on a zeroed list. */
void ListMemFree(ListMem* list);
uint32_t ListMemCount(const ListMem* list);
/* 0, or -12 when memory runs out (the list is then unchanged). */
int ListMemAppend(ListMem* list, const void* element);
/* Position -1 is the first element, 0 the last. 1 when an element was
   copied to out, 0 when there is none at that position. */
int ListMemGet(const ListMem* list, int32_t position, void* out);
/* Same positions; out may be null. 1 when removed, else 0. */
int ListMemRemove(ListMem* list, int32_t position, void* out);
/* First position from start (-1 means 1) whose element compares equal to
   key, or 0. compare null: ListMemBlockCompare over the element size. */
int32_t ListMemFind(const ListMem* list, int32_t start, const void* key,
                    ListMemCompareFn compare);

#ifdef __cplusplus
}
#endif

/*
 * Stores elements of one fixed size back to back behind a header and finds them by position or by
 * comparison. ListMemInit has to run first: it allocates the header alone, and ListMemAppend then
 * enlarges the block as elements arrive. Counting, reading, appending, removing and searching
 * first check the header's magic number, so a zeroed or freed list counts as empty and refuses an
 * append. An append may move the block, so a pointer into it must not be kept across one.
 */
#include "inifile/ListMem.h"

#include <stdlib.h>
#include <string.h>

uint32_t gListMemBlockCompareSize = 0;

namespace {

const uint32_t kHeaderSize = static_cast<uint32_t>(sizeof(ListMemHeader));

bool valid(const ListMem* list) {
  return list != nullptr && list->block != nullptr &&
         list->block->magic == kListMemMagic;
}

// Does no range check: ListMemAppend relies on that to reach the slot just past the last element.
// With 8-byte elements, slot 2 starts 24 + 2 * 8 = 40 bytes into the block.
unsigned char* elementAt(const ListMem* list, uint32_t index0) {
  unsigned char* base = reinterpret_cast<unsigned char*>(list->block) + kHeaderSize;
  return base + static_cast<size_t>(index0) * list->block->elementSize;
}

// Maps a caller's position to a 0-based index; false when out of range.
bool resolve(const ListMem* list, int32_t position, uint32_t* index0) {
  const uint32_t count = list->block->count;
  // Turned away first, because count - 1 below would wrap on an empty list.
  if (count == 0) return false;
  if (position == -1) {
    *index0 = 0;
  } else if (position == 0) {
    *index0 = count - 1;
  } else if (position > 0 && static_cast<uint32_t>(position) <= count) {
    *index0 = static_cast<uint32_t>(position) - 1;
  } else {
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

int ListMemBlockCompare(const void* key, const void* element) {
  return memcmp(key, element, gListMemBlockCompareSize);
}

int ListMemInit(ListMem* list, uint32_t elementSize) {
  if (list == nullptr || elementSize == 0) return -12;
  ListMemHeader* block = static_cast<ListMemHeader*>(calloc(1, kHeaderSize));
  if (block == nullptr) return -12;
  block->magic = kListMemMagic;
  block->growthStep = kListMemGrowthStep;
  block->reserved = kListMemReserved;
  block->capacity = 0;
  block->elementSize = elementSize;
  block->count = 0;
  list->block = block;
  list->blockSize = kHeaderSize;
  return 0;
}

void ListMemFree(ListMem* list) {
  if (list == nullptr) return;
  free(list->block);
  list->block = nullptr;
  list->blockSize = 0;
}

uint32_t ListMemCount(const ListMem* list) {
  return valid(list) ? list->block->count : 0;
}

// The element must not lie inside this list's own block, since realloc may release that memory
// before the copy reads it.
int ListMemAppend(ListMem* list, const void* element) {
  if (!valid(list) || element == nullptr) return -12;
  ListMemHeader* block = list->block;
  // A removal leaves the capacity as it was, so the next append fills the freed slot without a
  // realloc.
  if (block->count >= block->capacity) {
    // Grows by exactly one element; the size is checked so that it cannot
    // wrap on a 32-bit target.
    const uint32_t size = block->elementSize;
    const uint32_t capacity = block->capacity + 1;
    if (capacity == 0 || capacity > (UINT32_MAX - kHeaderSize) / size) return -12;
    const uint32_t newSize = kHeaderSize + capacity * size;
    ListMemHeader* grown = static_cast<ListMemHeader*>(realloc(block, newSize));
    // The old block is still owned by the list here, because realloc leaves it alone when it
    // fails.
    if (grown == nullptr) return -12;
    memset(reinterpret_cast<unsigned char*>(grown) + list->blockSize, 0,
           newSize - list->blockSize);
    grown->capacity = capacity;
    list->block = grown;
    list->blockSize = newSize;
  }
  memcpy(elementAt(list, list->block->count), element, list->block->elementSize);
  list->block->count += 1;
  return 0;
}

int ListMemGet(const ListMem* list, int32_t position, void* out) {
  uint32_t index0 = 0;
  if (!valid(list) || out == nullptr || !resolve(list, position, &index0)) return 0;
  memcpy(out, elementAt(list, index0), list->block->elementSize);
  return 1;
}

int ListMemRemove(ListMem* list, int32_t position, void* out) {
  uint32_t index0 = 0;
  if (!valid(list) || !resolve(list, position, &index0)) return 0;
  const uint32_t size = list->block->elementSize;
  if (out != nullptr) memcpy(out, elementAt(list, index0), size);
  // Removing position 2 of 5 gives index 1 and moves 5 - 1 - 1 = 3 elements down; for the last
  // element nothing moves.
  const uint32_t later = list->block->count - index0 - 1;
  memmove(elementAt(list, index0), elementAt(list, index0 + 1),
          static_cast<size_t>(later) * size);
  list->block->count -= 1;
  memset(elementAt(list, list->block->count), 0, size);
  return 1;
}

int32_t ListMemFind(const ListMem* list, int32_t start, const void* key,
                    ListMemCompareFn compare) {
  if (!valid(list)) return 0;
  if (start == -1) start = 1;
  // Position 0 finds nothing here, although ListMemGet takes it as the last element.
  if (start < 1) return 0;
  if (compare == nullptr) {
    // Written only here: concurrent lookups that pass their own comparison
    // never touch the shared size.
    gListMemBlockCompareSize = list->block->elementSize;
    compare = ListMemBlockCompare;
  }
  const uint32_t count = list->block->count;
  for (uint32_t pos = static_cast<uint32_t>(start); pos <= count; ++pos) {
    if (compare(key, elementAt(list, pos - 1)) == 0) return static_cast<int32_t>(pos);
  }
  return 0;
}

}  // extern "C"

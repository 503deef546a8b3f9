// What the module hands its callers to free: wide strings whose character
// count is stored in the four bytes in front of the text, malloc'd blocks
// and arrays of strings. Each reader keeps the contents and frees the rest
// as a caller of the public header does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vexo/vexo_types.h"

namespace testing_support {

// The character count stored in front of a caller-owned string.
inline uint32_t StoredCount(const VEXO_WCHAR* p) {
  uint32_t n;
  std::memcpy(&n, reinterpret_cast<const unsigned char*>(p) - 4, sizeof n);
  return n;
}

// The text of a caller-owned string, which is freed; null reads as empty.
inline std::u16string TakeAny(VEXO_WCHAR* p) {
  if (p == nullptr) return std::u16string();
  std::u16string text(p);
  std::free(reinterpret_cast<unsigned char*>(p) - 4);
  return text;
}

// The same for a string that must be there: its stored count must match the
// text.
inline std::u16string Take(VEXO_WCHAR* p) {
  if (p == nullptr) {
    ADD_FAILURE() << "null string";
    return std::u16string();
  }
  EXPECT_EQ(StoredCount(p), std::char_traits<char16_t>::length(p));
  return TakeAny(p);
}

// The bytes of a malloc'd block, which is freed.
inline std::vector<uint8_t> TakeBlock(uint8_t* data, uint32_t size) {
  std::vector<uint8_t> bytes;
  if (size != 0) {
    if (data == nullptr) {
      ADD_FAILURE() << "null block of " << size << " bytes";
      return bytes;
    }
    bytes.assign(data, data + size);
  }
  std::free(data);
  return bytes;
}

// A malloc'd array of caller-owned strings, as GetDependencies hands it out,
// which is freed with its strings.
inline std::vector<std::u16string> TakeList(VEXO_WCHAR** list, uint32_t count) {
  std::vector<std::u16string> texts;
  for (uint32_t i = 0; i < count; ++i) texts.push_back(Take(list[i]));
  std::free(list);
  return texts;
}

}  // namespace testing_support

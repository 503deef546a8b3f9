// Helpers of the host tests: caller-owned strings and blocks taken back,
// reference counts read, packages made.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qo/vok/AllocWideString.h"
#include "qo/vok/Types.h"
#include "vexo/vexo_host_end.h"

namespace host_test {

// The character count stored in front of a caller-owned string.
inline uint32_t StoredCount(const qo::vok::WChar* p) {
  uint32_t n;
  std::memcpy(&n, reinterpret_cast<const unsigned char*>(p) - 4, sizeof n);
  return n;
}

// The text of a caller-owned string, which is freed; its stored count must
// match the text.
inline std::u16string Take(qo::vok::WChar* p) {
  if (p == nullptr) {
    ADD_FAILURE() << "null string";
    return std::u16string();
  }
  std::u16string text(p);
  EXPECT_EQ(StoredCount(p), text.size());
  FreeWideString(p);
  return text;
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

// The dependency array handed out by GetDependencies, which is freed.
inline std::vector<std::u16string> TakeList(qo::vok::WChar** list, uint32_t count) {
  std::vector<std::u16string> texts;
  for (uint32_t i = 0; i < count; ++i) texts.push_back(Take(list[i]));
  std::free(list);
  return texts;
}

template <class I>
uint32_t RefCount(I* p) {
  p->AddRef();
  return p->Release();
}

// A new package with the given identity, carrying one reference.
inline IuxAssembly* NewPackage(const char16_t* identity) {
  IuxAssembly* p = nullptr;
  if (CreateAssemblyPackage(&p) != S_OK || p == nullptr) {
    ADD_FAILURE() << "CreateAssemblyPackage failed";
    return nullptr;
  }
  EXPECT_EQ(p->SetIdentity(identity), S_OK);
  return p;
}

}  // namespace host_test

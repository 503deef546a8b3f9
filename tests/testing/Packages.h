// Packages made through the exported factory for the tests.
#pragma once

#include <gtest/gtest.h>

#include "vexo/vexo_host_end.h"

namespace testing_support {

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

}  // namespace testing_support

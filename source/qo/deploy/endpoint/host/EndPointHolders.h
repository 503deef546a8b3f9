// Scoped owners of what the package and node getters hand out, so that every
// path of the endpoint's operations gives them back.
#pragma once

#include <cstdlib>

#include "qo/deploy/endpoint/host/AssemblyNode.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"
#include "vexo/vexo_host_end.h"

namespace qo {
namespace deploy {

// A caller-owned wide string.
class HeldWideString {
 public:
  HeldWideString() = default;
  HeldWideString(const HeldWideString&) = delete;
  HeldWideString& operator=(const HeldWideString&) = delete;
  ~HeldWideString() { FreeWideString(p_); }

  vok::WChar** out() {
    FreeWideString(p_);
    p_ = nullptr;
    return &p_;
  }
  const vok::WChar* get() const { return p_; }
  bool empty() const { return p_ == nullptr || p_[0] == 0; }

 private:
  vok::WChar* p_ = nullptr;
};

// The dependency array of GetDependencies.
class HeldIdentityList {
 public:
  HeldIdentityList() = default;
  HeldIdentityList(const HeldIdentityList&) = delete;
  HeldIdentityList& operator=(const HeldIdentityList&) = delete;
  ~HeldIdentityList() {
    if (list_ == nullptr) return;
    for (vok::u32 i = 0; i < count_; ++i) FreeWideString(list_[i]);
    std::free(list_);
  }

  // Fetches the package's dependencies; on failure the list stays empty.
  HRESULT fetch(IuxAssembly* package) {
    vok::WChar** list = nullptr;
    vok::u32 count = 0;
    const HRESULT hr = package->GetDependencies(&list, &count);
    if (hr < 0) {
      // A failing getter hands nothing over; whatever it wrote is not ours.
      return hr;
    }
    list_ = list;
    count_ = list == nullptr ? 0 : count;
    return hr;
  }
  vok::u32 size() const { return count_; }
  const vok::WChar* operator[](vok::u32 i) const { return list_[i]; }

 private:
  vok::WChar** list_ = nullptr;
  vok::u32 count_ = 0;
};

// Packages with one reference each, released together; null slots allowed.
struct HeldPackageList {
  HeldPackageList() = default;
  HeldPackageList(const HeldPackageList&) = delete;
  HeldPackageList& operator=(const HeldPackageList&) = delete;
  ~HeldPackageList() {
    for (IuxAssembly* p : packages) {
      if (p != nullptr) p->Release();
    }
  }
  qo::vok::Vector<IuxAssembly*> packages;
};

}  // namespace deploy
}  // namespace qo

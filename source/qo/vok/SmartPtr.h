// An owning handle to a counted object, with policies for taking, dropping
// and storing the pointer. The usual form, SmartPtr<T>, calls addRef() and
// release() of a qo::vok::IRefCounted object; ComPtr<T> calls AddRef() and
// Release() of a COM-style one.
//
// A raw pointer converts by taking a reference of its own. A reference the
// caller already holds (a creator's, a getter's out-parameter) is adopted
// instead: SmartPtr::adopt(p), or out() handed to the getter.
#pragma once

#include <cstddef>
#include <utility>

namespace qo {
namespace vok {

struct AddRefCopyPolicy {
  template <class T>
  static void take(T* p) { p->addRef(); }
};
struct RefCountedReleasePolicy {
  template <class T>
  static void drop(T* p) { p->release(); }
};
// For COM-like objects (AddRef/Release).
struct COMLikeSPCopyPolicy {
  template <class T>
  static void take(T* p) { p->AddRef(); }
};
struct COMLikeSPReleasePolicy {
  template <class T>
  static void drop(T* p) { p->Release(); }
};
// The handle is one plain pointer.
struct PointerSPStoragePolicy {
  template <class T>
  struct Storage {
    T* pointer = nullptr;
  };
};

template <class T, class CopyPolicy = AddRefCopyPolicy,
          class ReleasePolicy = RefCountedReleasePolicy,
          class StoragePolicy = PointerSPStoragePolicy>
class SmartPtr {
 public:
  SmartPtr() = default;
  SmartPtr(std::nullptr_t) {}  // NOLINT: null converts
  // Takes a reference of its own; the caller keeps whatever it had.
  SmartPtr(T* p) { reset(p); }  // NOLINT: raw pointers convert
  SmartPtr(const SmartPtr& other) { reset(other.get()); }
  SmartPtr(SmartPtr&& other) noexcept { std::swap(storage_.pointer, other.storage_.pointer); }
  // From a handle to a derived class.
  template <class U>
  SmartPtr(const SmartPtr<U, CopyPolicy, ReleasePolicy, StoragePolicy>& other) {  // NOLINT
    reset(other.get());
  }
  ~SmartPtr() { reset(); }

  // The new pointer gains its reference before the old one loses its, so
  // assigning a handle to itself (or to the same object) is safe.
  SmartPtr& operator=(const SmartPtr& other) {
    reset(other.get());
    return *this;
  }
  SmartPtr& operator=(SmartPtr&& other) noexcept {
    SmartPtr moved(std::move(other));
    swap(moved);
    return *this;
  }
  SmartPtr& operator=(T* p) {
    reset(p);
    return *this;
  }

  // Takes over the reference the caller holds on p.
  static SmartPtr adopt(T* p) noexcept {
    SmartPtr adopted;
    adopted.storage_.pointer = p;
    return adopted;
  }

  // The slot for a getter that hands out one reference: the old one is
  // dropped first. Converts to T** and to the void** of QueryInterface-style
  // getters.
  class OutSlot {
   public:
    explicit OutSlot(T** slot) : slot_(slot) {}
    operator T**() const { return slot_; }  // NOLINT
    operator void**() const { return reinterpret_cast<void**>(slot_); }  // NOLINT

   private:
    T** slot_;
  };
  OutSlot out() {
    reset();
    return OutSlot(&storage_.pointer);
  }

  // Hands the reference to the caller; the handle is empty afterwards.
  T* detach() noexcept {
    T* p = storage_.pointer;
    storage_.pointer = nullptr;
    return p;
  }

  void reset(T* p = nullptr) {
    if (p != nullptr) CopyPolicy::take(p);
    T* old = storage_.pointer;
    storage_.pointer = p;
    if (old != nullptr) ReleasePolicy::drop(old);
  }
  void swap(SmartPtr& other) noexcept { std::swap(storage_.pointer, other.storage_.pointer); }

  T* get() const { return storage_.pointer; }
  T* operator->() const { return storage_.pointer; }
  T& operator*() const { return *storage_.pointer; }
  explicit operator bool() const { return storage_.pointer != nullptr; }

  friend bool operator==(const SmartPtr& a, const SmartPtr& b) { return a.get() == b.get(); }
  friend bool operator!=(const SmartPtr& a, const SmartPtr& b) { return a.get() != b.get(); }
  friend bool operator==(const SmartPtr& a, std::nullptr_t) { return a.get() == nullptr; }
  friend bool operator!=(const SmartPtr& a, std::nullptr_t) { return a.get() != nullptr; }
  friend bool operator==(const SmartPtr& a, const T* p) { return a.get() == p; }
  friend bool operator!=(const SmartPtr& a, const T* p) { return a.get() != p; }

 private:
  typename StoragePolicy::template Storage<T> storage_;
};

template <class T>
using ComPtr = SmartPtr<T, COMLikeSPCopyPolicy, COMLikeSPReleasePolicy>;

}  // namespace vok
}  // namespace qo

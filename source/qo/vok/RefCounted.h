// Reference-counted objects: interfaces derive from IRefCounted (through
// RefCountedInterface), and RefCountedImplementation supplies addRef and
// release from a counting policy. A new object counts 0; the release that
// brings the count back to 0 destroys it through the policy's virtual
// destructor, so the most-derived destructor runs and the memory goes back
// to the foundation heap.
#pragma once

#include <cstddef>
#include <new>

#include "qo/vok/Types.h"
#include "qo/vok/osdep/Allocation.h"
#include "qo/vok/osdep/AtomicCounter.h"
#include "qo/vok/osdep/CriticalSection.h"

namespace qo {
namespace vok {

class IRefCounted {
 public:
  virtual void addRef() = 0;
  virtual void release() = 0;

 protected:
  // Never deleted through the interface: release() does that.
  ~IRefCounted() = default;
};

// The step between IRefCounted and each interface I (I : RefCountedInterface<I>).
template <class I>
class RefCountedInterface : public IRefCounted {
 protected:
  ~RefCountedInterface() = default;
};

// Objects built on it live on the foundation heap.
class DLLAlloced {
 public:
  static void* operator new(std::size_t n) { return osdep::MallocOrThrow(n); }
  static void operator delete(void* p) { osdep::Free(p); }
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}
};

class RefCountedThreadSafePolicy : public DLLAlloced {
 public:
  virtual ~RefCountedThreadSafePolicy() = default;

 protected:
  RefCountedThreadSafePolicy() : count_(0) {}
  RefCountedThreadSafePolicy(const RefCountedThreadSafePolicy&) : count_(0) {}
  RefCountedThreadSafePolicy& operator=(const RefCountedThreadSafePolicy&) { return *this; }

  void policyAddRef() { count_.increment(); }
  void policyRelease() {
    if (count_.decrement() == 0) delete this;
  }
  u32 referenceCount() const { return count_.get(); }

 private:
  osdep::AtomicCounter count_;
};

class RefCountedThreadUnsafePolicy : public DLLAlloced {
 public:
  virtual ~RefCountedThreadUnsafePolicy() = default;

 protected:
  RefCountedThreadUnsafePolicy() : count_(0) {}
  RefCountedThreadUnsafePolicy(const RefCountedThreadUnsafePolicy&) : count_(0) {}
  RefCountedThreadUnsafePolicy& operator=(const RefCountedThreadUnsafePolicy&) { return *this; }

  void policyAddRef() { ++count_; }
  void policyRelease() {
    if (--count_ == 0) delete this;
  }
  u32 referenceCount() const { return count_; }

  u32 count_;
};

// Counts, and deletes, under a lock that its owner names, so that a lookup
// under the same lock may take a new reference to an object whose count
// another task is about to drop.
class RefCountedCriticalSectionPolicy : public RefCountedThreadUnsafePolicy {
 public:
  ~RefCountedCriticalSectionPolicy() override = default;

 protected:
  explicit RefCountedCriticalSectionPolicy(osdep::CriticalSection* lock) : lock_(lock) {}
  RefCountedCriticalSectionPolicy(const RefCountedCriticalSectionPolicy& other)
      : RefCountedThreadUnsafePolicy(other), lock_(other.lock_) {}
  RefCountedCriticalSectionPolicy& operator=(const RefCountedCriticalSectionPolicy&) {
    return *this;
  }

  void policyAddRef() {
    osdep::CriticalSectionLock hold(*lock_);
    ++count_;
  }
  void policyRelease() {
    // The lock outlives the object; the object goes while it is held.
    osdep::CriticalSectionLock hold(*lock_);
    if (--count_ == 0) delete this;
  }

 private:
  osdep::CriticalSection* lock_;
};

// For objects that live in static or member storage: never deleted.
class RefCountedStaticPolicy {
 protected:
  void policyAddRef() {}
  void policyRelease() {}
};

template <class I, class Policy>
class RefCountedImplementation : public I, public Policy {
 public:
  void addRef() override { Policy::policyAddRef(); }
  void release() override { Policy::policyRelease(); }
  virtual ~RefCountedImplementation() {}
};

// The same for the critical-section policy, whose lock the constructor takes.
template <class I, class Policy>
class RefCountedImplementationEx : public I, public Policy {
 public:
  void addRef() override { Policy::policyAddRef(); }
  void release() override { Policy::policyRelease(); }
  virtual ~RefCountedImplementationEx() {}

 protected:
  explicit RefCountedImplementationEx(osdep::CriticalSection* lock) : Policy(lock) {}
};

}  // namespace vok
}  // namespace qo

// A recursive lock over a kernel mutex semaphore: the holder may enter again
// and must leave as often as it entered. Waiters queue by priority and the
// holder inherits a waiter's higher priority. Callers pair enter() and leave()
// on every path, exceptions included.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

class CriticalSection {
 public:
  // OSException (the kernel's error number in whatcode()) when the kernel
  // gives no semaphore: a lock that excludes nobody is worse than none.
  CriticalSection();
  ~CriticalSection();

  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void enter();
  void leave();

 private:
  struct Record;
  Record* record_;
};

// Holds a lock for one scope.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.enter(); }
  ~CriticalSectionLock() { cs_.leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& cs_;
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

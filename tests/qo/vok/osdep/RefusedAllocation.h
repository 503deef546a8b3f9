// Lets a test make the next nothrow allocation of the calling thread fail.
// The kernel layer allocates its semaphore records that way, so this is how a
// test sees semBCreate/semMCreate fail as they do when the kernel is short.
#pragma once

namespace qo_test {

// Until the scope ends, the first `operator new(size, std::nothrow)` on this
// thread after `skip` others returns null; later ones allocate as usual.
class RefuseNextNothrowAllocation {
 public:
  explicit RefuseNextNothrowAllocation(int skip = 0);
  ~RefuseNextNothrowAllocation();
  RefuseNextNothrowAllocation(const RefuseNextNothrowAllocation&) = delete;
  RefuseNextNothrowAllocation& operator=(const RefuseNextNothrowAllocation&) = delete;
  // True once an allocation was refused.
  bool refused() const;
};

}  // namespace qo_test

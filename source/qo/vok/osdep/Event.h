// A manual-reset or auto-reset event over a kernel binary semaphore. Waits
// count kernel clock ticks; 0xFFFFFFFF waits without limit.
//   manual: set() releases every waiter and the event stays set until reset().
//   auto:   set() releases one waiter (the most urgent first) or, with none
//           waiting, the next wait; sets before that wait do not add up.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

class Event {
 public:
  static constexpr u32 kInfinite = 0xFFFFFFFFu;

  // OSException (the kernel's error number in whatcode()) when the kernel
  // gives no semaphore.
  explicit Event(bool manualReset = false, bool initiallySignalled = false);
  ~Event();

  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  void wait();
  // True when signalled, false when the ticks ran out.
  bool wait(u32 ticks);
  // wait(0): an auto-reset event consumes the signal it finds.
  bool tryWait();

 private:
  struct Record;
  Record* record_;
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

// errno of the calling task: the host thread's errno.
#include <cerrno>

#include "platform/vxworks.h"

extern "C" {
int errnoGet(void) { return errno; }
STATUS errnoSet(int errorValue) {
  errno = errorValue;
  return OK;
}
}

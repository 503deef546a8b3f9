// The kernel log. The kernel formats later, from the saved arguments; we
// format at once so that a caller's buffer may die right after the call.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/hooks.h"
#include "platform/vxworks.h"

namespace {
std::mutex& logLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
platform::LogCapture& capture() {
  static platform::LogCapture* c = new platform::LogCapture;
  return *c;
}
}  // namespace

// A line too long for the stack buffer is formatted again on the heap; only
// when the heap refuses is it cut, and then it keeps its line break.
extern "C" int logMsg(const char* fmt, _Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3,
                      _Vx_usr_arg_t a4, _Vx_usr_arg_t a5, _Vx_usr_arg_t a6) {
  if (fmt == nullptr) return 0;
  char buffer[1024];
  std::unique_ptr<char[]> heap;
  const char* text = buffer;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  int n = std::snprintf(buffer, sizeof buffer, fmt, a1, a2, a3, a4, a5, a6);
  if (n < 0) return 0;
  size_t length = static_cast<size_t>(n);
  if (length >= sizeof buffer) {
    heap.reset(new (std::nothrow) char[length + 1]);
    if (heap) {
      std::snprintf(heap.get(), length + 1, fmt, a1, a2, a3, a4, a5, a6);
      text = heap.get();
    } else {
      length = sizeof buffer - 1;
      const size_t fmtLength = std::strlen(fmt);
      if (fmt[fmtLength - 1] == '\n') buffer[length - 1] = '\n';
    }
  }
#pragma GCC diagnostic pop
  std::lock_guard<std::mutex> guard(logLock());
  if (!capture()) {
    std::fputs(text, stderr);
    return static_cast<int>(length);
  }
  // A capture that cannot take the line loses it; nothing is thrown at the
  // kernel's caller.
  try {
    capture()(std::string(text, length));
  } catch (...) {
    return 0;
  }
  return static_cast<int>(length);
}

namespace platform {
void setLogCapture(LogCapture c) {
  std::lock_guard<std::mutex> guard(logLock());
  capture() = std::move(c);
}
}  // namespace platform

// The kernel's file copy. Paths are taken as given: callers map controller
// paths themselves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/vxworks.h"

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      int saved = errno;  // the failure being reported, not the close
      ::close(fd_);
      errno = saved;
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failed close (a lost write) is seen.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" STATUS copy(const char* in, const char* out) {
  if (in == nullptr || out == nullptr) {
    errno = EINVAL;
    return ERROR;
  }
  Fd source(::open(in, O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return ERROR;
  struct stat from;
  if (::fstat(source.get(), &from) != 0) return ERROR;
  if (S_ISDIR(from.st_mode)) {
    errno = EISDIR;
    return ERROR;
  }
  // Copying a file onto itself would truncate it before reading: it already
  // holds what a copy would give.
  struct stat to;
  if (::stat(out, &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) return OK;

  Fd target(::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, from.st_mode & 0777));
  if (target.get() < 0) return ERROR;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(source.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ERROR;
    }
    if (n == 0) break;
    if (!writeAll(target.get(), buffer, static_cast<size_t>(n))) return ERROR;
  }
  if (!target.close()) return ERROR;
  return OK;
}

/*
 * Opens, writes, positions and cuts a file through one descriptor, which is -1 while closed.
 * Failures come back as -1 with errno, and only open turns them into an exception. Nothing here
 * locks, so tasks sharing an object must take turns.
 */
#include "qo/vok/osdep/BinaryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "qo/vok/Exception.h"
#include "qo/vok/osdep/PosixError.h"
#include "qo/vok/osdep/SystemPath.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char* const kFile = "qo/vok/osdep/BinaryFile";
const u32 kLineOpenFailed = 250;

struct Mode {
  u32 bit;
  int flag;
};
// Walked in this order, each matching bit ORing its flag in.
const Mode modes[] = {
    {BinaryFile::kReadWrite, O_RDWR}, {BinaryFile::kRead, O_RDONLY},
    {BinaryFile::kWrite, O_WRONLY},   {BinaryFile::kTruncate, O_TRUNC},
    {BinaryFile::kCreate, O_CREAT},
};

const mode_t kCreatedFileMode = 0666;

}  // namespace

i32 BinaryFile::tryOpen(const WString& path, u32 modeBits) {
  if (fd_ >= 0) {
    errno = EINVAL;
    return -1;
  }
  // Use kReadWrite for both directions: O_RDONLY is 0 on common systems, so kRead with kWrite
  // would open for writing only.
  int flags = 0;
  for (const Mode& m : modes)
    if ((modeBits & m.bit) != 0) flags |= m.flag;
  // Kept in a named object so that it outlives the use of p in the open call.
  const SystemPath systemPath(path);
  const char* p = systemPath.get();
  fd_ = p == nullptr ? -1 : ::open(p, flags, kCreatedFileMode);
  return fd_ >= 0 ? 0 : -1;
}

void BinaryFile::open(const WString& path, u32 modeBits) {
  if (tryOpen(path, modeBits) == -1) exception::Throw<PosixError>(kFile, kLineOpenFailed);
}

i32 BinaryFile::write(const u8* data, u32 n) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  // The count is returned as i32, where anything larger would read as negative.
  if (n > 0x7FFFFFFFu) {
    errno = EINVAL;
    return -1;
  }
  // A short write is continued: only all bytes or a failure is an answer.
  u32 done = 0;
  // If 4 of 10 bytes go out first, the next call starts at data + 4 with 6 left.
  while (done < n) {
    const ssize_t w = ::write(fd_, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Without progress the loop would never end, so this counts as an error.
    if (w == 0) {
      errno = EIO;
      return -1;
    }
    done += static_cast<u32>(w);
  }
  return static_cast<i32>(n);
}

i64 BinaryFile::position() const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return static_cast<i64>(::lseek(fd_, 0, SEEK_CUR));
}

i32 BinaryFile::truncate(i64 size) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return -1;
  // ftruncate leaves the offset alone; after cutting 100 bytes to 40, a write still at 100 would
  // leave a gap of zeros.
  return ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0 ? -1 : 0;
}

void BinaryFile::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  // Makes a second close, such as the destructor's, do nothing and lets the object be opened
  // again.
  fd_ = -1;
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

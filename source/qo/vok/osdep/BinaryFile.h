// The owner of one POSIX file descriptor.
#pragma once

#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

class BinaryFile {
 public:
  // Open-mode bits, ORed together.
  enum : u32 {
    kReadWrite = 0x04,
    kRead = 0x01,
    kWrite = 0x02,
    kTruncate = 0x08,
    kCreate = 0x10
  };

  BinaryFile() : fd_(-1) {}
  ~BinaryFile() { close(); }
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // 0, or -1 with errno set (EINVAL when already open, which keeps the open
  // descriptor). A created file gets mode 0666 less the umask.
  i32 tryOpen(const WString& path, u32 modeBits);
  // tryOpen, throwing PosixError on failure.
  void open(const WString& path, u32 modeBits);
  // Writes all n bytes: n, or -1 with errno set (a closed file: EBADF; more
  // than a 32-bit signed count: EINVAL). A failure part-way leaves the bytes
  // before it in the file.
  i32 write(const u8* data, u32 n);
  // The offset the next write goes to, or -1 with errno set (a closed file,
  // one that cannot seek).
  i64 position() const;
  // Cuts the file to `size` bytes and puts the next write there: 0, or -1
  // with errno set.
  i32 truncate(i64 size);
  void close();

  bool isOpen() const { return fd_ >= 0; }
  i32 descriptor() const { return fd_; }

 private:
  i32 fd_;
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo

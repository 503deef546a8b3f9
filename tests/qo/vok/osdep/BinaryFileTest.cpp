/*
 * Exercises opening, writing, positioning and cutting a file through BinaryFile, then reads the
 * result back by separate helpers to compare the bytes on disk. Each test works in its own
 * temporary directory. Failures are checked in both forms: tryOpen, write, position and truncate
 * return -1 with errno set, while open throws PosixError. Several tests change state of the whole
 * process, such as the umask, a resource limit, a signal handler or the controller root, and put
 * it back before they check results.
 */
#include "qo/vok/osdep/BinaryFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "testing/TempDirectory.h"
#include "testing/WStringText.h"
#include "platform/hooks.h"
#include "qo/vok/osdep/PosixError.h"
#include "testing/ExpectThrowAt.h"

namespace qo {
namespace vok {
namespace osdep {
namespace {

using testing_support::Exists;
using testing_support::ReadText;
using testing_support::TempDirectory;
using testing_support::wstring::Wide;
using testing_support::WriteText;

// An existing file is accepted too and is emptied; the create bit matters when the name is
// missing.
const u32 kCreateNew = BinaryFile::kWrite | BinaryFile::kTruncate | BinaryFile::kCreate;

class BinaryFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.ok()); }
  WString at(const std::string& name) const { return Wide(tmp.at(name)); }
  TempDirectory tmp;
};

// Hands back the result of write unchanged: the byte count, or -1 on failure.
i32 Write(BinaryFile& f, const std::string& text) {
  return f.write(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()));
}

TEST_F(BinaryFileTest, CreateWriteAndTruncate) {
  // The permission bits checked below depend on the process umask. 022 takes write access from
  // group and others, which fits the expected 0644.
  const mode_t old = ::umask(022);
  {
    BinaryFile f;
    EXPECT_FALSE(f.isOpen());
    f.open(at("f"), kCreateNew);
    EXPECT_TRUE(f.isOpen());
    EXPECT_EQ(Write(f, "hello "), 6);
    EXPECT_EQ(Write(f, "world"), 5);
    EXPECT_EQ(f.write(nullptr, 0), 0);
  }
  ::umask(old);
  EXPECT_EQ(ReadText(tmp.at("f")), "hello world");
  struct stat st;
  ASSERT_EQ(::stat(tmp.at("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  BinaryFile again;
  again.open(at("f"), kCreateNew);
  EXPECT_EQ(Write(again, "x"), 1);
  again.close();
  // A second close must be harmless.
  again.close();
  EXPECT_FALSE(again.isOpen());
  EXPECT_EQ(ReadText(tmp.at("f")), "x");
}

TEST_F(BinaryFileTest, CutBackToAnEarlierPosition) {
  BinaryFile f;
  // Cleared first, so that EBADF is known to come from the call on the closed file.
  errno = 0;
  EXPECT_EQ(f.position(), -1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(f.truncate(0), -1);
  EXPECT_EQ(errno, EBADF);
  f.open(at("f"), kCreateNew);
  EXPECT_EQ(f.position(), 0);
  Write(f, "kept");
  const i64 mark = f.position();
  EXPECT_EQ(mark, 4);
  Write(f, "dropped");
  // The file is 11 bytes long here, 4 for "kept" and 7 for "dropped". Cutting must also move the
  // position back to 4; if it stayed at 11, the following "+" would leave a gap of zero bytes
  // before it.
  EXPECT_EQ(f.truncate(mark), 0);
  EXPECT_EQ(f.position(), mark);
  Write(f, "+");
  f.close();
  EXPECT_EQ(ReadText(tmp.at("f")), "kept+");
}

TEST_F(BinaryFileTest, ModeBits) {
  WriteText(tmp.at("f"), "abc");
  // "Z" is written at offset 0, so "abc" becomes "Zbc" when the old contents stay and "Z" when the
  // open truncates. A file opened for reading alone refuses the write and keeps "abc".
  struct Case {
    u32 bits;
    bool opens;
    bool writes;
    const char* after;  // the file after writing "Z"
  } const cases[] = {
      {BinaryFile::kRead, true, false, "abc"},
      {BinaryFile::kWrite, true, true, "Zbc"},
      {BinaryFile::kReadWrite, true, true, "Zbc"},
      {BinaryFile::kWrite | BinaryFile::kTruncate, true, true, "Z"},
      {BinaryFile::kRead | BinaryFile::kWrite, true, true, "Zbc"},  // O_RDONLY is no bit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // Written anew for each row, because the row before may have changed it.
    WriteText(tmp.at("f"), "abc");
    BinaryFile f;
    EXPECT_EQ(f.tryOpen(at("f"), c.bits), c.opens ? 0 : -1);
    EXPECT_EQ(Write(f, "Z"), c.writes ? 1 : -1);
    f.close();
    EXPECT_EQ(ReadText(tmp.at("f")), c.after);
  }
}

TEST_F(BinaryFileTest, Failures) {
  BinaryFile f;
  // Not created without the create bit.
  EXPECT_EQ(f.tryOpen(at("missing"), BinaryFile::kWrite), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(Exists(tmp.at("missing")));
  EXPECT_THROW_AT(PosixError, f.open(at("missing"), BinaryFile::kRead),
                  "qo/vok/osdep/BinaryFile", 250);
  try {
    f.open(at("missing"), BinaryFile::kRead);
  } catch (const PosixError& e) {
    EXPECT_EQ(e.whatcode(), static_cast<u32>(ENOENT));
    EXPECT_EQ(e.getErrorCode(), 7u);
  }
  errno = 0;
  EXPECT_EQ(Write(f, "x"), -1);
  EXPECT_EQ(errno, EBADF);

  // Open already: refused, and the open file stays usable.
  f.open(at("f"), kCreateNew);
  // The refusal has to come before the second name is touched, or an empty "g" would be left
  // behind.
  EXPECT_EQ(f.tryOpen(at("g"), kCreateNew), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(Exists(tmp.at("g")));
  EXPECT_EQ(Write(f, "kept"), 4);
  f.close();
  EXPECT_EQ(ReadText(tmp.at("f")), "kept");

  // A wide name that the code page cannot hold.
  WString lossy = at("a");
  // Were the character replaced by '?', the open would create a file called "a?" instead of
  // failing; the last check looks for that name.
  lossy.append(1, static_cast<WChar>(0x263A));
  EXPECT_EQ(f.tryOpen(lossy, kCreateNew), -1);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_FALSE(Exists(tmp.at("a?")));
}

// A file-size limit cuts a write short and fails the next one: the whole
// write has failed, not succeeded with fewer bytes.
TEST_F(BinaryFileTest, ShortWriteIsNotSuccess) {
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write over the limit return EFBIG.
  void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  limit.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  BinaryFile f;
  f.open(at("f"), kCreateNew);
  // Of the 100 bytes, 10 fit under the limit, and the attempt to write the rest fails. The result
  // must be -1, not 10.
  const i32 written = Write(f, std::string(100, 'x'));
  // Saved at once, since the calls that restore the limit and the handler may change errno.
  const int err = errno;
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(written, -1);
  EXPECT_EQ(err, EFBIG);
}

// A writer blocked on a full pipe and interrupted by signals gets back short
// counts and EINTR; write goes on until every byte is through.
TEST_F(BinaryFileTest, InterruptedWritesAreContinued) {
  ASSERT_EQ(::mkfifo(tmp.at("fifo").c_str(), 0600), 0);
  struct sigaction action = {}, old = {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: interrupted calls come back
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);

  // One megabyte is well above the usual capacity of a pipe, so the writer has to block many times
  // while the reader drains it in 4096-byte pieces.
  const u32 size = 1u << 20;
  std::vector<u8> data(size);
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so a lost or doubled piece
  // shows in the comparison.
  for (u32 i = 0; i < size; ++i) data[i] = static_cast<u8>(i * 7 + i / 251);
  const pthread_t writer = ::pthread_self();
  std::vector<u8> received;
  std::atomic<bool> done(false);
  std::thread reader([&] {
    const int fd = ::open(tmp.at("fifo").c_str(), O_RDONLY);
    if (fd < 0) return;
    u8 buffer[4096];
    for (;;) {
      // Aimed at the writing thread, because a signal sent to the process could be delivered to
      // the reader instead and interrupt nothing of interest.
      if (!done.load()) ::pthread_kill(writer, SIGUSR1);
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      received.insert(received.end(), buffer, buffer + n);
    }
    ::close(fd);
  });
  // Stays -2 if the pipe could not be opened, which tells that case from a failed write.
  i32 written = -2;
  {
    BinaryFile f;
    if (f.tryOpen(at("fifo"), BinaryFile::kWrite) == 0) {
      written = f.write(data.data(), size);
    } else {
      ::close(::open(tmp.at("fifo").c_str(), O_WRONLY));  // lets the reader go
    }
    // Set while f is still open. The closing brace then closes the pipe, which gives the reader
    // its end of file and lets it leave the loop.
    done.store(true);
  }
  // The reader must be finished before the old handler returns, as a late SIGUSR1 with the default
  // action would end the process.
  reader.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(written, static_cast<i32>(size));
  EXPECT_TRUE(received == data);
}

TEST_F(BinaryFileTest, ControllerPathUnderTheRoot) {
  ASSERT_EQ(::mkdir(tmp.at("c").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(tmp.at("c/qo-rt").c_str(), 0777), 0);
  platform::setControllerRoot(tmp.path());
  BinaryFile f;
  // The root is reset before rc is asserted, because a failing ASSERT leaves the test and would
  // keep the root set for later ones.
  const i32 rc = f.tryOpen(WString(u"/c/qo-rt/assemblyHWConfig.bin"), kCreateNew);
  platform::setControllerRoot("");
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Write(f, "rec"), 3);
  f.close();
  EXPECT_EQ(ReadText(tmp.at("c/qo-rt/assemblyHWConfig.bin")), "rec");
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

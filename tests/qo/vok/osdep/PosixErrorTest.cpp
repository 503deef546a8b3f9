/*
 * Checks how PosixError and its base OSException carry an error number, a mapped error code, a
 * text and a source position. The short constructor takes number and text from errno, so errno
 * must be set right before it runs.
 */
#include "qo/vok/osdep/PosixError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace qo {
namespace vok {
namespace osdep {
namespace {

TEST(PosixError, FromErrnoAfterFailedOpen) {
  ASSERT_EQ(open("/nonexistent-dir-qo/missing", O_RDONLY), -1);
  const PosixError e("f", 7);
  EXPECT_EQ(e.getErrorCode(), 7u);
  EXPECT_EQ(e.whatcode(), 2u);
  EXPECT_STREQ(e.what(), std::strerror(ENOENT));
  EXPECT_EQ(e.getLine(), 7u);
}

TEST(PosixError, CodeFollowsErrorNumber) {
  struct Case {
    int err;
    u32 code;
  } const cases[] = {{0, 0}, {ENOENT, 7}, {EACCES, 42}, {EILSEQ, 42}, {ENOBUFS, 42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    errno = c.err;
    const PosixError fromErrno("f", 1);
    EXPECT_EQ(fromErrno.getErrorCode(), c.code);
    EXPECT_EQ(fromErrno.whatcode(), static_cast<u32>(c.err));
    // The long constructor takes the number and text as arguments instead of reading errno.
    const PosixError given("f", 1, NString("text"), static_cast<u32>(c.err));
    EXPECT_EQ(given.getErrorCode(), c.code);
    EXPECT_STREQ(given.what(), "text");
  }
}

TEST(PosixError, IsAnOSException) {
  errno = EACCES;
  try {
    // Throw passes just the position, so the number comes from errno as set above.
    exception::Throw<PosixError>("qo/vok/osdep/File", 12);
  } catch (const OSException& e) {
    EXPECT_EQ(e.whatcode(), static_cast<u32>(EACCES));
    EXPECT_STREQ(e.getFile(), "qo/vok/osdep/File");
  }
  const OSException os("f", 1, NString("boom"), 5);
  EXPECT_EQ(os.getErrorCode(), 42u);
  EXPECT_EQ(os.whatcode(), 5u);
  EXPECT_STREQ(os.what(), "boom");
}

}  // namespace
}  // namespace osdep
}  // namespace vok
}  // namespace qo

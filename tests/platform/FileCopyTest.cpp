/*
 * Checks copy() on real files in a temporary directory: the content that arrives, a target that is
 * the source itself, and the errno left by failures.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/vxworks.h"
#include "testing/TempDirectory.h"

namespace {

using testing_support::ReadText;
using testing_support::WriteText;

class FileCopy : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::string path(const char* name) const { return dir_.at(name); }
  testing_support::TempDirectory dir_;
};

// The i / 7 term makes the pattern repeat after 1792 bytes instead of 256, so a 4096-byte block
// written in the wrong place changes the content.
std::string sample(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

TEST_F(FileCopy, CopiesEveryByteAndReplacesALongerTarget) {
  const std::string data = sample(40000);  // several reads, zero bytes inside
  WriteText(path("in"), data);
  // The old target is longer than the source, so a copy that did not truncate it would leave a
  // tail behind.
  WriteText(path("out"), sample(90000));
  ASSERT_EQ(copy(path("in").c_str(), path("out").c_str()), OK);
  EXPECT_EQ(ReadText(path("out")), data);

  WriteText(path("in"), "");
  ASSERT_EQ(copy(path("in").c_str(), path("out").c_str()), OK);
  EXPECT_EQ(ReadText(path("out")), "");
}

TEST_F(FileCopy, OntoItselfKeepsTheContent) {
  WriteText(path("in"), "keep me");
  // A second spelling of the same path, which comparing the two strings would not reveal.
  // Truncating the target before reading would lose the content.
  std::string same = dir_.path() + "/./in";
  EXPECT_EQ(copy(path("in").c_str(), same.c_str()), OK);
  EXPECT_EQ(ReadText(path("in")), "keep me");
}

TEST_F(FileCopy, FailuresSetErrno) {
  WriteText(path("in"), "x");
  ::mkdir(path("sub").c_str(), 0755);
  struct Case {
    std::string in, out;
    int error;
  } cases[] = {
      {path("missing"), path("out"), ENOENT},
      {path("sub"), path("out"), EISDIR},
      {path("in"), dir_.path() + "/nodir/out", ENOENT},
  };
  for (const Case& c : cases) {
    // Cleared before each call, so an errno left by the previous case cannot pass for this one.
    errno = 0;
    EXPECT_EQ(copy(c.in.c_str(), c.out.c_str()), ERROR) << c.in << " -> " << c.out;
    EXPECT_EQ(errno, c.error) << c.in << " -> " << c.out;
  }
  EXPECT_NE(::access(path("out").c_str(), F_OK), 0);  // no target left behind
  errno = 0;
  EXPECT_EQ(copy(nullptr, path("out").c_str()), ERROR);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/vxworks.h"

namespace {

class FileCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "qo-copy-" + std::to_string(::getpid());
    ::mkdir(dir_.c_str(), 0755);
  }
  void TearDown() override {
    for (const char* name : {"in", "out", "sub"}) {
      std::string p = path(name);
      ::unlink(p.c_str());
      ::rmdir(p.c_str());
    }
    ::rmdir(dir_.c_str());
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  static void write(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::string dir_;
};

std::string sample(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

TEST_F(FileCopy, CopiesEveryByteAndReplacesALongerTarget) {
  const std::string data = sample(40000);  // several reads, zero bytes inside
  write(path("in"), data);
  write(path("out"), sample(90000));
  ASSERT_EQ(copy(path("in").c_str(), path("out").c_str()), OK);
  EXPECT_EQ(read(path("out")), data);

  write(path("in"), "");
  ASSERT_EQ(copy(path("in").c_str(), path("out").c_str()), OK);
  EXPECT_EQ(read(path("out")), "");
}

TEST_F(FileCopy, OntoItselfKeepsTheContent) {
  write(path("in"), "keep me");
  std::string same = dir_ + "/./in";
  EXPECT_EQ(copy(path("in").c_str(), same.c_str()), OK);
  EXPECT_EQ(read(path("in")), "keep me");
}

TEST_F(FileCopy, FailuresSetErrno) {
  write(path("in"), "x");
  ::mkdir(path("sub").c_str(), 0755);
  struct Case {
    std::string in, out;
    int error;
  } cases[] = {
      {path("missing"), path("out"), ENOENT},
      {path("sub"), path("out"), EISDIR},
      {path("in"), dir_ + "/nodir/out", ENOENT},
  };
  for (const Case& c : cases) {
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

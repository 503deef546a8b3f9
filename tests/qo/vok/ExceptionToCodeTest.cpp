/*
 * Checks how an exception pointer becomes a 32-bit code: null and an exception with no mapping of
 * its own both give 0x80004005, while a COMError hands back the code it was built with, here
 * 0x80070057.
 */
#include "qo/vok/ExceptionToCode.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "qo/vok/Exception.h"

namespace qo {
namespace vok {
namespace exception {
namespace {

TEST(ExceptionToCode, MapsEachKind) {
  const Timeout timeout("f", 1);
  const COMError com("f", 1, static_cast<i32>(0x80070057u));
  const Exception base;
  const std::bad_alloc noMemory;
  const std::length_error other("x");
  EXPECT_EQ(ExceptionToCode(nullptr), 0x80004005u);
  EXPECT_EQ(ExceptionToCode(&timeout), 0x8ABC7003u);
  EXPECT_EQ(ExceptionToCode(&com), 0x80070057u);
  EXPECT_EQ(ExceptionToCode(&base), 0xFFFFFFFFu);
  EXPECT_EQ(ExceptionToCode(&noMemory), 2u);
  EXPECT_EQ(ExceptionToCode(&other), 0x80004005u);
}

}  // namespace
}  // namespace exception
}  // namespace vok
}  // namespace qo

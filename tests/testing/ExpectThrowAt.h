// Checks that an expression throws a foundation exception of a given class
// from a given source file and line.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qo/vok/Exception.h"

namespace testing_support {

// Runs f; passes when it throws E (or a subclass) whose file and line are the
// given ones (file null: none recorded).
template <class E, class F>
::testing::AssertionResult ThrowsAt(F&& f, const char* file, qo::vok::u32 line) {
  try {
    f();
  } catch (const E& e) {
    const char* got = e.getFile();
    const bool sameFile = (got == nullptr || file == nullptr) ? got == file : std::strcmp(got, file) == 0;
    if (sameFile && e.getLine() == line) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "thrown at " << (got ? got : "(none)") << ":" << e.getLine()
                                         << ", expected " << (file ? file : "(none)") << ":" << line;
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "threw another exception: " << e.what();
  } catch (...) {
    return ::testing::AssertionFailure() << "threw a non-standard exception";
  }
  return ::testing::AssertionFailure() << "did not throw";
}

}  // namespace testing_support

#define EXPECT_THROW_AT(E, statement, file, line) \
  EXPECT_TRUE(::testing_support::ThrowsAt<E>([&]() { statement; }, file, line))

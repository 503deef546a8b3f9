/*
 * Checks that a scope guard runs its callable once when the scope ends, by normal exit or by an
 * exception, and not at all after dismiss().
 */
#include "qo/vok/ScopeGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qo {
namespace vok {
namespace {

TEST(ScopeGuard, RunsOnEveryWayOutUnlessDismissed) {
  int runs = 0;
  { auto guard = OnScopeExit([&] { ++runs; }); }
  EXPECT_EQ(runs, 1);

  try {
    auto guard = OnScopeExit([&] { ++runs; });
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 2);

  {
    auto guard = OnScopeExit([&] { ++runs; });
    guard.dismiss();
  }
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace vok
}  // namespace qo

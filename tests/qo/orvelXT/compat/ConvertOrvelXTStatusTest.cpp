/*
 * Checks, from two tables, the conversion of a socket state and its status chain into a pair of
 * numbers. The state decides the first number and the chain's code the second.
 */
#include "qo/orvelXT/compat/ConvertOrvelXTStatus.h"

#include <gtest/gtest.h>

using qo::orvelXT::compat::ConvertOrvelXTStatusToOrvelStatus;
using qo::vok::u32;

namespace {

// States 3 and above 7 have no counterpart and give 0xFFFFFFFF. From 4 on the result is one lower
// than the state, except that 7 shares 5 with 6.
TEST(ConvertOrvelXTStatusTest, SocketStatesBecomeConnectionStatuses) {
  const struct {
    u32 state;
    u32 status;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0xFFFFFFFFu}, {4, 3}, {5, 4}, {6, 5}, {7, 5}, {8, 0xFFFFFFFFu},
               {0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    qo::vok::StatusChain chain;
    chain.code = 0;
    // 77 is in neither table, so an output left unwritten shows up.
    u32 status = 77, code = 77;
    ConvertOrvelXTStatusToOrvelStatus(c.state, chain, status, code);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(code, 0u);
  }
}

// State stays at 5 throughout. Codes without an entry of their own, including the non-failing 1,
// become 0x80000000.
TEST(ConvertOrvelXTStatusTest, StateStatusCodesBecomeRequestCodes) {
  const struct {
    u32 from;
    u32 to;
  } cases[] = {{0, 0},
               {0x8ABC0008u, 0x80000002u},
               {0x8ABC0009u, 0x80000004u},
               {0x8ABC0010u, 0x80000005u},
               {0x8ABC0011u, 0x80000003u},
               {0x8ABC0012u, 0x80000004u},
               {0x80004004u, 0x80000008u},
               {1, 0x80000000u},
               {0x80004005u, 0x80000000u},
               {0x8ABC5003u, 0x80000000u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    qo::vok::StatusChain chain;
    chain.code = static_cast<qo::vok::i32>(c.from);
    u32 status = 0, code = 0;
    ConvertOrvelXTStatusToOrvelStatus(5, chain, status, code);
    EXPECT_EQ(code, c.to);
    EXPECT_EQ(status, 4u);
  }
}

}  // namespace

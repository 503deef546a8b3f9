/*
 * Checks that integers are stored and loaded in a fixed byte order whatever the host's own is.
 * Single bytes are compared as well, since a round trip alone would pass even if both directions
 * used the wrong order.
 */
#include "qo/vok/ByteOrder.h"

#include <gtest/gtest.h>

namespace qo {
namespace vok {
namespace {

TEST(ByteOrder, StoresAreHostIndependent) {
  uint8_t le[8], be[8];
  StoreLE32(le, 0x11223344u);
  StoreBE32(be, 0x11223344u);
  const uint8_t wantLe[4] = {0x44, 0x33, 0x22, 0x11};
  const uint8_t wantBe[4] = {0x11, 0x22, 0x33, 0x44};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(le[i], wantLe[i]);
    EXPECT_EQ(be[i], wantBe[i]);
  }
  StoreLE64(le, 0x0102030405060708ull);
  EXPECT_EQ(le[0], 0x08);
  EXPECT_EQ(LoadLE64(le), 0x0102030405060708ull);
  StoreBE64(be, 0x0102030405060708ull);
  EXPECT_EQ(be[0], 0x01);
  EXPECT_EQ(LoadBE64(be), 0x0102030405060708ull);
  StoreBE16(be, 0xABCD);
  EXPECT_EQ(LoadBE16(be), 0xABCD);
  // The bytes are AB CD; read with the low byte first they give 0xCDAB.
  EXPECT_EQ(LoadLE16(be), 0xCDAB);
}

}  // namespace
}  // namespace vok
}  // namespace qo

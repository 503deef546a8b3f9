/*
 * Checks the small values that socket code hands around: the mapping from classic state numbers,
 * two kinds of service description, and the two ways of writing a status code. Both descriptions
 * are copied and their original is then changed, so a copy that still leaned on its source would
 * show. No state passes from one test to another.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/orvel/ServiceInfo.h"
#include "qo/orvelXT/compat/IClientSocket.h"
#include "qo/orvelXT/compat/IServiceQuery.h"
#include "qo/orvelXT/compat/SocketCodes.h"

namespace qo {
namespace orvelXT {
namespace compat {
namespace {

using vok::u32;

TEST(ConvertOrvelStatus, TableOfClassicNumbers) {
  // The numbers are the same up to 2, then shift by one because 3 is left out of the results: 3
  // gives 4 and 5 gives 6. From 6 upwards the tested inputs give 0xFFFFFFFF.
  const struct {
    u32 classic;
    u32 state;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 6},
               {6, 0xFFFFFFFFu}, {7, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.state, ConvertOrvelStatusToOrvelXTStatus(c.classic)) << "classic " << c.classic;
  }
}

TEST(ServiceInfo, StartsUnknownAndCopiesEveryField) {
  ServiceInfo info(u"host", u"VEXO_OrvelRequestProcessor", u"QO_REQUEST_PROCESSOR");
  EXPECT_EQ(0xFFFFFFFFu, info.address);
  EXPECT_EQ(0xFFFF, info.port);
  info.extra0 = 1;
  info.extra1 = 2;
  info.extra2 = 3;
  info.extra3 = 4;
  ServiceInfo copy(info);
  // Changed after the copy was made, so the checks below fail if host or address is shared rather
  // than copied.
  info.host = u"other";
  info.address = 5;
  EXPECT_TRUE(copy.host == vok::WString(u"host"));
  EXPECT_TRUE(copy.serviceName == vok::WString(u"VEXO_OrvelRequestProcessor"));
  EXPECT_TRUE(copy.serviceClass == vok::WString(u"QO_REQUEST_PROCESSOR"));
  EXPECT_EQ(0xFFFFFFFFu, copy.address);
  EXPECT_EQ(1u, copy.extra0);
  EXPECT_EQ(2u, copy.extra1);
  EXPECT_EQ(3u, copy.extra2);
  EXPECT_EQ(4u, copy.extra3);
}

TEST(ServiceData, CopyKeepsNumbersAndSharesTheBlob) {
  ubr::ServiceData data;
  data.string0 = u"a";
  data.string3 = u"d";
  data.numbers0.push_back(7);
  data.numbers1.push_back(8);
  data.numbers1.push_back(9);
  data.blob.append("xyz", 3);
  ubr::ServiceData copy(data);
  EXPECT_TRUE(copy.string0 == vok::WString(u"a"));
  EXPECT_TRUE(copy.string3 == vok::WString(u"d"));
  ASSERT_EQ(1u, copy.numbers0.size());
  EXPECT_EQ(7, copy.numbers0[0]);
  ASSERT_EQ(2u, copy.numbers1.size());
  EXPECT_EQ(9, copy.numbers1[1]);
  // Equal pointers show that copying took a reference to the bytes instead of duplicating them;
  // the append below must therefore detach first.
  EXPECT_EQ(data.blob.data(), copy.blob.data());
  // Changing the original leaves the copy's bytes as they were.
  data.blob.append("!", 1);
  ASSERT_EQ(3u, copy.blob.size());
  EXPECT_EQ(0, memcmp(copy.blob.data(), "xyz", 3));
}

TEST(SocketCodes, SuccessDropsMessageAndDetail) {
  vok::StatusChain status;
  const vok::WString text(u"text");
  status.setMessage(&text);
  status.appendDetail(1, nullptr);
  // Setting a failure code drops the message but keeps the detail; only SetSuccess clears the
  // detail too.
  SetCode(status, kCodeClosed);
  EXPECT_EQ(kCodeClosed, status.code);
  EXPECT_EQ(nullptr, status.getMessage());
  EXPECT_NE(nullptr, status.getDetail());
  SetSuccess(status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(nullptr, status.getDetail());
}

}  // namespace
}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

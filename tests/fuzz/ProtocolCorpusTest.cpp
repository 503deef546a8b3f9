/*
 * Replays the stored reply packets and connection answers through the protocol's fuzz entry points
 * as ordinary tests, with one harness serving all the seeds of a test.
 */
#include <gtest/gtest.h>

#include "testing/CorpusReplay.h"

#include "fuzz/ProtocolFuzzEntry.h"

namespace {

TEST(ProtocolCorpus, EveryReplyPacketSeedPasses) {
  protocolfuzz::Harness harness;
  testing_support::ReplayCorpus("dplyreply", [&](const uint8_t* data, size_t size) {
    return harness.reply(data, size);
  });
}

TEST(ProtocolCorpus, EveryConnectionAnswerSeedPasses) {
  protocolfuzz::Harness harness;
  testing_support::ReplayCorpus("connectanswer", [&](const uint8_t* data, size_t size) {
    return harness.connection(data, size);
  });
}

}  // namespace

/*
 * Replays the stored lock replies and signature lists through the endpoint's fuzz entry points as
 * ordinary tests, with one harness serving all the seeds of a test.
 */
#include <gtest/gtest.h>

#include "testing/CorpusReplay.h"

#include "fuzz/EndPointFuzzEntry.h"

namespace {

TEST(EndPointCorpus, EveryLockReplySeedPasses) {
  endpointfuzz::Harness harness;
  testing_support::ReplayCorpus("lockreply", [&](const uint8_t* data, size_t size) {
    return harness.lockReply(data, size);
  });
}

TEST(EndPointCorpus, EverySignatureListSeedPasses) {
  endpointfuzz::Harness harness;
  testing_support::ReplayCorpus("signatures", [&](const uint8_t* data, size_t size) {
    return harness.signatures(data, size);
  });
}

}  // namespace

/*
 * Replays the "statusmessage" corpus through StatusMessageFuzzOne, with one harness shared by all
 * inputs once its ok() has held.
 */
#include <gtest/gtest.h>

#include "testing/CorpusReplay.h"

#include "fuzz/StatusMessageFuzzEntry.h"

namespace {

TEST(StatusMessageCorpus, EverySeedPasses) {
  statusfuzz::Harness harness;
  ASSERT_TRUE(harness.ok());
  testing_support::ReplayCorpus("statusmessage", [&](const uint8_t* data, size_t size) {
    return statusfuzz::StatusMessageFuzzOne(harness, data, size);
  });
}

}  // namespace

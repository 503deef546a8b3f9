/*
 * Hands the "vardata" corpus to ReplayCorpus with a callback that returns VarDataFuzzOne's
 * verdict.
 */
#include <gtest/gtest.h>

#include "testing/CorpusReplay.h"

#include "fuzz/VarDataFuzzEntry.h"

namespace {

TEST(VarDataCorpus, EverySeedPasses) {
  testing_support::ReplayCorpus("vardata", [](const uint8_t* data, size_t size) {
    return vardatafuzz::VarDataFuzzOne(data, size);
  });
}

}  // namespace

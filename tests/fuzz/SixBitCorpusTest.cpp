#include <gtest/gtest.h>

#include "testing/CorpusReplay.h"

#include <string>
#include <vector>

#include "fuzz/SixBitFuzzEntry.h"

namespace {

TEST(SixBitCorpus, EverySeedPasses) {
  testing_support::ReplayCorpus("sixbit", [](const uint8_t* data, size_t size) {
    return sixbitfuzz::SixBitFuzzOne(data, size);
  });
}

// Every length class of the last group, with characters on both sides of
// the alphabet and bytes that are negative as a signed char.
TEST(SixBitCorpus, LastGroupBoundaries) {
  const std::string chars = std::string("!`\x20\x7F\x80\xFF", 6) + std::string(1, '\0');
  for (size_t n = 0; n <= 9; ++n) {
    for (char c : chars) {
      const std::string input(n, c);
      EXPECT_TRUE(sixbitfuzz::SixBitFuzzOne(reinterpret_cast<const uint8_t*>(input.data()),
                                            input.size()))
          << n << " x " << static_cast<int>(static_cast<unsigned char>(c));
    }
  }
}

}  // namespace

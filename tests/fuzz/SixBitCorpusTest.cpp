#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/SixBitFuzzEntry.h"

namespace {

namespace fs = std::filesystem;

// Every seed of the 6-bit decoder's fuzzer goes through the fuzzer's entry,
// so that a reproducer dropped into the corpus becomes a regression test.
TEST(SixBitCorpus, EverySeedPasses) {
  const fs::path dir = fs::path(QO_SOURCE_DIR) / "fuzz" / "corpus" / "sixbit";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::vector<fs::path> seeds;
  for (const auto& item : fs::directory_iterator(dir)) {
    if (item.is_regular_file()) seeds.push_back(item.path());
  }
  std::sort(seeds.begin(), seeds.end());
  ASSERT_FALSE(seeds.empty());
  for (const fs::path& seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    EXPECT_TRUE(
        sixbitfuzz::SixBitFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        << seed.filename();
  }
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

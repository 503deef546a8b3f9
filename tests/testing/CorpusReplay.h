// Replays every seed of a fuzzer's corpus through the fuzzer's own entry, so
// that a reproducer dropped into the corpus becomes a regression test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace testing_support {

// entry(data, size) answers whether the input kept every invariant.
template <class Entry>
void ReplayCorpus(const char* corpusName, Entry entry) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(QO_SOURCE_DIR) / "fuzz" / "corpus" / corpusName;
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
    EXPECT_TRUE(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        << seed.filename();
  }
}

}  // namespace testing_support

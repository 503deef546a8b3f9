#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/RegistryFuzzEntry.h"

namespace {

namespace fs = std::filesystem;

bool FuzzOne(const std::string& bytes) {
  return registryfuzz::RegistryFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()),
                                       bytes.size());
}

// Every seed of the registry reader's fuzzer goes through the fuzzer's entry,
// so that a reproducer dropped into the corpus becomes a regression test.
TEST(RegistryCorpus, EverySeedPasses) {
  const fs::path dir = fs::path(QO_SOURCE_DIR) / "fuzz" / "corpus" / "registry";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::vector<fs::path> seeds;
  for (const auto& item : fs::directory_iterator(dir)) {
    if (item.is_regular_file()) seeds.push_back(item.path());
  }
  std::sort(seeds.begin(), seeds.end());
  ASSERT_FALSE(seeds.empty());
  for (const fs::path& seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(FuzzOne(bytes)) << seed.filename();
  }
}

// Each prefix of a full registry: the cut falls inside every kind of token,
// and only the whole text (or all but its last line end) parses.
TEST(RegistryCorpus, EveryPrefixOfARegistry) {
  std::ifstream in(fs::path(QO_SOURCE_DIR) / "fuzz" / "corpus" / "registry" / "registry.xml",
                   std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  for (size_t n = 0; n <= bytes.size(); ++n) EXPECT_TRUE(FuzzOne(bytes.substr(0, n))) << n;
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/IniFuzzEntry.h"

namespace {

namespace fs = std::filesystem;

// Every seed of the INI fuzzer goes through the same entry as the fuzzer,
// so that a reproducer dropped into the corpus becomes a regression test.
TEST(IniCorpus, EverySeedPasses) {
  const fs::path dir = fs::path(QO_SOURCE_DIR) / "fuzz" / "corpus" / "ini";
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
    EXPECT_TRUE(inifuzz::IniFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        << seed.filename();
  }
}

// Inputs that once mattered to the line reader, kept next to the seeds.
TEST(IniCorpus, LineReaderBoundaries) {
  const std::vector<std::string> inputs = {
      "",
      "\n",
      "\r\n\n\r",
      std::string(255, 'a'),
      std::string(255, 'a') + "\nb=1",
      std::string(2083, 'a') + "\r\n",
      std::string("a\0\nb", 4),
      "\xFE\xFF",
      "\xEF\xBB\xBF",
  };
  for (const std::string& input : inputs) {
    EXPECT_TRUE(inifuzz::IniFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size()))
        << input.size();
  }
}

}  // namespace

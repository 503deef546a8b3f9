#include <gtest/gtest.h>

#include "testing/CorpusReplay.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/RegistryFuzzEntry.h"

namespace {

TEST(RegistryCorpus, EverySeedPasses) {
  testing_support::ReplayCorpus("registry", [](const uint8_t* data, size_t size) {
    return registryfuzz::RegistryFuzzOne(data, size);
  });
}

// Each prefix of a full registry: the cut falls inside every kind of token,
// and only the whole text (or all but its last line end) parses.
TEST(RegistryCorpus, EveryPrefixOfARegistry) {
  namespace fs = std::filesystem;
  std::ifstream in(fs::path(QO_SOURCE_DIR) / "fuzz" / "corpus" / "registry" / "registry.xml",
                   std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  for (size_t n = 0; n <= bytes.size(); ++n) {
    EXPECT_TRUE(registryfuzz::RegistryFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), n))
        << n;
  }
}

}  // namespace

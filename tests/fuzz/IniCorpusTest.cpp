/*
 * Runs the stored ini seeds, and a few inputs written out here, through the ini fuzz entry point,
 * which must return true.
 */
#include <gtest/gtest.h>

#include "testing/CorpusReplay.h"

#include <string>
#include <vector>

#include "fuzz/IniFuzzEntry.h"

namespace {

TEST(IniCorpus, EverySeedPasses) {
  testing_support::ReplayCorpus("ini", [](const uint8_t* data, size_t size) {
    return inifuzz::IniFuzzOne(data, size);
  });
}

// Inputs that once mattered to the line reader, kept next to the seeds.
TEST(IniCorpus, LineReaderBoundaries) {
  // The explicit length 4 keeps the zero byte inside "a\0\nb"; without it the string would end
  // after "a".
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

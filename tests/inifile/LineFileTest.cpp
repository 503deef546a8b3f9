/*
 * Checks how the line reader cuts a byte stream into numbered lines: the kinds of line end, lines
 * longer than the caller's buffer, pairs split across refills, and read errors. ReadAll calls
 * IniLineFileInputFunction until it reports the end or an error and joins the parts of a line
 * until gotLine is set, so tests compare whole lines whatever the buffer size.
 */
#include "inifile/LineFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "inifile/IniTestSupport.h"

namespace {

struct Lines {
  std::vector<std::string> text;
  std::vector<int32_t> numbers;
  int result = 0;
};

// Reads every line through the reader with the given max, joining the parts
// of lines longer than max as the parser does.
Lines ReadAll(LineFileContext* context, uint32_t max) {
  Lines lines;
  std::string part;
  // The cap keeps a reader that fails to report the end from hanging the test.
  for (int calls = 0; calls < 100000; ++calls) {
    // Room for max characters, the terminator and one spare byte. With the 'X' filling, a missing
    // terminator gives a length of max + 1, which the check below rejects.
    std::vector<char> out(max + 2, 'X');
    int32_t eof = -1, gotLine = -1, number = -1;
    lines.result =
        IniLineFileInputFunction(context, out.data(), max, &eof, &gotLine, &number);
    if (lines.result < 0) break;
    const size_t length = strnlen(out.data(), max + 1);
    EXPECT_LE(length, max);
    part.append(out.data(), length);
    // The end of input comes in a call of its own, after the one that delivered the last line.
    EXPECT_FALSE(eof != 0 && gotLine != 0);
    if (gotLine != 0) {
      lines.text.push_back(part);
      lines.numbers.push_back(number);
      part.clear();
    } else if (eof == 0) {
      EXPECT_EQ(length, max) << "a part shorter than max must end a line";
    }
    if (eof != 0) {
      // An unterminated last line must already have been delivered as a line, so nothing may be
      // pending at the end.
      EXPECT_TRUE(part.empty());
      break;
    }
  }
  return lines;
}

Lines ReadAll(const std::string& data, uint32_t max) {
  FILE* stream = initest::OpenText(data);
  LineFileContext context;
  LineFileInit(&context, stream);
  Lines lines = ReadAll(&context, max);
  fclose(stream);
  return lines;
}

struct LineCase {
  const char* name;
  std::string data;
  std::vector<std::string> lines;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineEnds : public ::testing::TestWithParam<LineCase> {};

// The same lines whatever max is: a line end right after a part that filled
// max must still end the line, not pair with the previous line's end.
TEST_P(LineEnds, SameLinesForEveryMax) {
  const LineCase& c = GetParam();
  for (uint32_t max : {1u, 2u, 3u, 4u, 5u, 7u, 255u}) {
    const Lines got = ReadAll(c.data, max);
    ASSERT_EQ(got.result, 0);
    EXPECT_EQ(got.text, c.lines) << "max " << max;
    for (size_t i = 0; i < got.numbers.size(); ++i) {
      // Numbers count lines and not parts: a 40-character line read with max 1 still advances the
      // number by one.
      EXPECT_EQ(got.numbers[i], static_cast<int32_t>(i + 1)) << "max " << max;
    }
  }
}

using V = std::vector<std::string>;
// CR LF and LF CR are each one line end, while the same character twice is two. So "\r\n\n" is a
// pair and a single LF, with one empty line between. A zero byte also ends a line but does not
// pair with a following LF.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LineEnds,
    ::testing::Values(
        LineCase{"LF", "ab\ncd\n", V{"ab", "cd"}},
        LineCase{"CR", "ab\rcd\r", V{"ab", "cd"}},
        LineCase{"CRLF", "ab\r\ncd\r\n", V{"ab", "cd"}},
        LineCase{"LFCR", "ab\n\rcd\n\r", V{"ab", "cd"}},
        LineCase{"NoLastEnd", "ab\ncd", V{"ab", "cd"}},
        LineCase{"Empty", "", V{}},
        LineCase{"OnlyLineEnd", "\n", V{""}},
        LineCase{"LeadingLF", "\nab\n", V{"", "ab"}},
        LineCase{"LeadingCRLF", "\r\nab", V{"", "ab"}},
        LineCase{"DoubleLF", "ab\n\ncd", V{"ab", "", "cd"}},
        LineCase{"DoubleCR", "ab\r\rcd", V{"ab", "", "cd"}},
        LineCase{"DoubleCRLF", "ab\r\n\r\ncd", V{"ab", "", "cd"}},
        LineCase{"CRLFThenLF", "ab\r\n\ncd", V{"ab", "", "cd"}},
        LineCase{"LFThenCRLF", "ab\n\r\ncd", V{"ab", "", "cd"}},
        LineCase{"Nul", std::string("ab\0cd\0", 6), V{"ab", "cd"}},
        LineCase{"NulThenLF", std::string("ab\0\ncd", 6), V{"ab", "", "cd"}},
        LineCase{"Long", std::string(40, 'x') + "\r\n" + std::string(9, 'y'),
                 V{std::string(40, 'x'), std::string(9, 'y')}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(LineFile, PairSplitAcrossRefillsStaysOnePair) {
  // The CR is the buffer's last byte, the LF the first of the next refill.
  const std::string first(kLineFileBufferSize - 1, 'a');
  // A max of 10000 returns the first line in one part. If the CR were forgotten at the refill, the
  // LF would add an empty line before "b".
  const Lines got = ReadAll(first + "\r\nb\r\n", 10000);
  EXPECT_EQ(got.text, (V{first, "b"}));
}

TEST(LineFile, LastLineOfExactlyMaxIsDelivered) {
  const Lines got = ReadAll("abcd", 4);
  EXPECT_EQ(got.text, V{"abcd"});
  EXPECT_EQ(got.numbers, std::vector<int32_t>{1});
}

// Replaces the context's read hook and fails at once, delivering no bytes.
int failingRead(FILE*, uint32_t, uint32_t* got, void*) {
  *got = 0;
  return -5002;
}

TEST(LineFile, ReadErrorEndsTheCall) {
  FILE* stream = initest::OpenText("ab\n");
  LineFileContext context;
  LineFileInit(&context, stream);
  context.read = failingRead;
  char out[8];
  int32_t eof = 0, gotLine = 0, number = 77;
  EXPECT_EQ(IniLineFileInputFunction(&context, out, 7, &eof, &gotLine, &number), -5002);
  // On an error the caller's line number is left as it was.
  EXPECT_EQ(number, 77);
  fclose(stream);
}

TEST(LineFile, ReadFromFileReportsTheStreamError) {
  // Reading a directory sets the stream's error indicator.
  FILE* stream = fopen("/", "rb");
  ASSERT_NE(stream, nullptr);
  char buffer[16];
  // Preset to 99 to show that the count is set to 0 even when the read fails.
  uint32_t got = 99;
  EXPECT_EQ(LineFileReadFromFile(stream, sizeof(buffer), &got, buffer), -5002);
  EXPECT_EQ(got, 0u);
  fclose(stream);

  stream = initest::OpenText("abc");
  // A short read is not an error: 3 of 16 bytes arrive with result 0. At the end the result is 0
  // again, so only a count of 0 tells the caller to stop.
  EXPECT_EQ(LineFileReadFromFile(stream, sizeof(buffer), &got, buffer), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(LineFileReadFromFile(stream, sizeof(buffer), &got, buffer), 0);
  EXPECT_EQ(got, 0u);
  fclose(stream);
}

}  // namespace

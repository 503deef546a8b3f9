/*
 * Checks how the tokenizer cuts a text at delimiter characters, with empty pieces either kept or
 * skipped. The pieces are observed through the start position before and after each nextToken
 * call.
 */
#include "qo/vok/Tokenizer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "qo/vok/StringBase.h"

namespace qo {
namespace vok {
namespace {

typedef std::vector<std::pair<u32, u32> > Pieces;

Pieces Split(const char* text, const char* delimiters, bool keepEmpty) {
  Tokenizer<NString> t(NString(text), NString(delimiters), keepEmpty);
  Pieces pieces;
  while (t.hasMoreTokens()) {
    const u32 start = t.tokenStart();
    t.nextToken();
    // With empty pieces kept, nextToken leaves the start one past the delimiter that ended the
    // piece, hence the minus one. In "1..2" the start goes from 2 to 3, a length of 0; after the
    // last piece it stands one past the end of the text.
    pieces.push_back(std::make_pair(start, t.tokenStart() - 1 - start));
  }
  return pieces;
}

TEST(Tokenizer, PiecesTable) {
  struct Case {
    const char* text;
    const char* delimiters;
    bool keepEmpty;
    Pieces pieces;
  } const cases[] = {
      {"10.0.0.1", ".", true, {{0, 2}, {3, 1}, {5, 1}, {7, 1}}},
      {"1..2", ".", true, {{0, 1}, {2, 0}, {3, 1}}},
      {"1.", ".", true, {{0, 1}, {2, 0}}},
      {"", ".", true, {{0, 0}}},
      {"", ".", false, {}},
      {"abc", ",", false, {{0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Split(c.text, c.delimiters, c.keepEmpty), c.pieces);
  }
}

// Without keepEmpty runs of delimiters are skipped: the pieces start at the
// first character after each run.
TEST(Tokenizer, SkipsDelimiterRunsUnlessKeepingEmptyPieces) {
  Tokenizer<NString> t(NString("..a, b.."), NString("., "), false);
  std::vector<u32> starts;
  while (t.hasMoreTokens()) {
    starts.push_back(t.tokenStart());
    t.nextToken();
  }
  // 'a' is at 2 and 'b' at 5; the trailing dots add no piece.
  EXPECT_EQ(starts, (std::vector<u32>{2, 5}));
}

}  // namespace
}  // namespace vok
}  // namespace qo

/*
 * Pins down what the INI reader stores, skips and refuses, using text in memory and, for
 * IniReadFile, a temporary file. Most tests go through Parse, which creates an object, sets its
 * options and reads the text; they then look values up with Get or walk the section and entry
 * lists. The flags in the tables are bits: 1 stores empty values, 2 strips double quotes, 4 strips
 * single quotes and 8 accepts a colon as separator. Reads return 0 on success and a negative code
 * on failure, while the typed getters return 1 for a value, 0 for an absent or blank one and a
 * negative code for bad text.
 */
#include "inifile/IniFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "inifile/IniTestSupport.h"

namespace {

using initest::EntryNames;
using initest::Get;
using initest::IniPtr;
using initest::Options;
using initest::Parse;
using initest::SectionNames;
using V = std::vector<std::string>;

// The argument replaces the default flags instead of adding to them, so WithFlags(8) also turns
// double-quote stripping off. Merging and case handling keep their defaults.
Options WithFlags(uint32_t flags) {
  Options options;
  options.flags = flags;
  return options;
}

TEST(IniCreate, DefaultsAndReservedArgument) {
  // The argument is reserved: 1 gives no object at all, while 0 creates one.
  EXPECT_EQ(IniCreate(1), nullptr);
  IniPtr ini(IniCreate(0));
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->mergeDuplicates, 1u);
  EXPECT_EQ(ini->caseSensitive, 0u);
  EXPECT_EQ(ini->flags, 2u);
  // Line numbers count from 1, so -1 can mean that no malformed line has been met.
  EXPECT_EQ(ini->firstBadLine, -1);
  EXPECT_EQ(ini->currentSection, nullptr);
  EXPECT_EQ(ListMemCount(&ini->sections), 0u);
  // Freeing null has to be a no-op, so callers may free without a check.
  IniFree(nullptr);
}

struct MarkCase {
  const char* name;
  std::string data;
  int result;
  const char* value;  // of [S] k, "<none>" when absent
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class ByteOrderMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(ByteOrderMarks, Table) {
  const MarkCase& c = GetParam();
  // Starts at 1, which no row expects, so a result that was not written fails the comparison.
  int result = 1;
  IniPtr ini = Parse(c.data, Options(), &result);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(Get(ini.get(), "S", "k"), c.value);
  // A refused text must leave the object empty, not holding sections read before the refusal.
  if (c.result != 0) {
    EXPECT_EQ(ListMemCount(&ini->sections), 0u);
  }
}

// UTF-16 and UTF-32 marks are refused with -3, even when the two mark bytes are the whole input,
// while a UTF-8 mark is skipped and a text of nothing else is a valid empty one. Two of the three
// UTF-8 mark bytes are no mark: they make a useless first line, and [S] on the next line still
// loads.
INSTANTIATE_TEST_SUITE_P(
    All, ByteOrderMarks,
    ::testing::Values(
        MarkCase{"None", "[S]\nk=v\n", 0, "v"},
        MarkCase{"Utf8", "\xEF\xBB\xBF[S]\nk=v\n", 0, "v"},
        MarkCase{"Utf8Only", "\xEF\xBB\xBF", 0, "<none>"},
        MarkCase{"Utf16LE", "\xFF\xFE[\0S\0]\0", -3, "<none>"},
        MarkCase{"Utf16BE", "\xFE\xFF\0[\0S\0]", -3, "<none>"},
        MarkCase{"Utf16LETwoBytes", "\xFF\xFE", -3, "<none>"},
        MarkCase{"Utf32LE", std::string("\xFF\xFE\0\0[\0\0\0", 8), -3, "<none>"},
        MarkCase{"Utf32BE", std::string("\0\0\xFE\xFF\0\0\0[", 8), -3, "<none>"},
        MarkCase{"HalfUtf8MarkIsText", "\xEF\xBB\n[S]\nk=v", 0, "v"},
        MarkCase{"OneByte", "k", 0, "<none>"}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return info.param.name; });

struct EntryCase {
  const char* name;
  uint32_t flags;
  std::string line;
  const char* value;  // "<none>": not stored
  // The quote character stripped from both ends, or 0 when the value was stored as written.
  int32_t quoteChar;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class EntryForms : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryForms, Table) {
  const EntryCase& c = GetParam();
  IniPtr ini = Parse("[S]\n" + c.line + "\n", WithFlags(c.flags));
  EXPECT_EQ(Get(ini.get(), "S", "key"), c.value);
  IniEntry* entry = IniFindEntry(IniFindSection(ini.get(), "S"), 0, "key");
  if (entry != nullptr) {
    EXPECT_EQ(entry->quoteChar, c.quoteChar);
    EXPECT_EQ(entry->line, 2);
    EXPECT_STREQ(entry->name, "key");
  }
}

// Quotes go only as a matching pair whose option is on: a lone quote or an unclosed one stays in
// the value. Empty quotes store an empty value under flags 2, where a blank value is malformed
// instead. With flag 8 the first separator splits the line, so "key = a:b" gives "a:b", yet ":="
// counts as one separator and leaves "v". The byte 0xA0 is not trimmed as a blank, so the last row
// keeps it.
INSTANTIATE_TEST_SUITE_P(
    All, EntryForms,
    ::testing::Values(
        EntryCase{"Plain", 2, "key=value", "value", 0},
        EntryCase{"Spaced", 2, "key = value", "value", 0},
        EntryCase{"Tabs", 2, "  key\t=\tvalue  \t", "value", 0},
        EntryCase{"InnerBlanksKept", 2, "key = a  b", "a  b", 0},
        EntryCase{"SecondEqualsInValue", 2, "key = a=b", "a=b", 0},
        EntryCase{"DoubleQuoted", 2, "key = \"a b\"", "a b", '"'},
        EntryCase{"QuotedBlanksKept", 2, "key = \" a \"", " a ", '"'},
        EntryCase{"EmptyQuotes", 2, "key = \"\"", "", '"'},
        EntryCase{"LoneQuote", 2, "key = \"", "\"", 0},
        EntryCase{"OpenQuote", 2, "key = \"ab", "\"ab", 0},
        EntryCase{"SingleQuotesKept", 2, "key = 'a b'", "'a b'", 0},
        EntryCase{"SingleQuotesStripped", 4, "key = 'a b'", "a b", '\''},
        EntryCase{"DoubleQuotesKeptWithout2", 4, "key = \"a\"", "\"a\"", 0},
        EntryCase{"NoQuoteOptions", 0, "key = \"a\"", "\"a\"", 0},
        EntryCase{"EmptyValueMalformed", 2, "key =   ", "<none>", 0},
        EntryCase{"EmptyValueStored", 1, "key =   ", "", 0},
        EntryCase{"ColonNotSeparator", 2, "key: v", "<none>", 0},
        EntryCase{"ColonSeparator", 8, "key: v", "v", 0},
        EntryCase{"ColonEqualsOneSeparator", 8, "key := v", "v", 0},
        EntryCase{"FirstSeparatorWins", 8, "key = a:b", "a:b", 0},
        EntryCase{"HighBitBytes", 2, "key = \xC3\xA9t\xC3\xA9 \xA0", "\xC3\xA9t\xC3\xA9 \xA0", 0}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

struct BadCase {
  const char* name;
  uint32_t flags;
  std::string text;
  // Counted from 1, or -1 when every line is acceptable.
  int32_t firstBadLine;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class MalformedLines : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedLines, SkippedAndFirstRecorded) {
  const BadCase& c = GetParam();
  int result = 1;
  IniPtr ini = Parse(c.text, WithFlags(c.flags), &result);
  EXPECT_EQ(result, 0);  // malformed lines are never an error
  EXPECT_EQ(ini->firstBadLine, c.firstBadLine);
  // The good entry has to survive whether the bad line comes before or after it.
  EXPECT_EQ(Get(ini.get(), "S", "ok"), "1");
}

// A comment is not malformed, but a blank line is. Flag 1 excuses a missing value and not a
// missing name, so "  =v" is still bad under it. The last row has bad lines at 2 and 4 and must
// report 2, which shows that a later one does not overwrite the first.
INSTANTIATE_TEST_SUITE_P(
    All, MalformedLines,
    ::testing::Values(
        BadCase{"None", 2, "[S]\n; comment = x\nok=1\n", -1},
        BadCase{"EmptyValue", 2, "[S]\nok=1\nkey =\nother=\n", 3},
        BadCase{"EmptyValueAllowed", 1, "[S]\nok=1\nkey =\n", -1},
        BadCase{"LeadingSeparator", 2, "[S]\nok=1\n= v\n", 3},
        BadCase{"LeadingSeparatorOption1", 1, "[S]\nok=1\n  =v\n", 3},
        BadCase{"LeadingColonOption8", 15, "[S]\nok=1\n: v\n", 3},
        BadCase{"NoSeparator", 2, "[S]\nok=1\njust words\n", 3},
        BadCase{"BlankLine", 2, "[S]\nok=1\n\n \t\n", 3},
        BadCase{"UnclosedHeader", 2, "[S]\nok=1\n[Net\nother=2\n", 3},
        BadCase{"EmptyHeader", 2, "[S]\nok=1\n[ ]\nother=2\n", 3},
        BadCase{"FirstOfSeveral", 2, "[S]\nx\nok=1\n[]\n", 2}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// Text after the closing bracket is ignored, blanks just inside the brackets are trimmed, blanks
// between words are kept, and a header may be indented.
TEST(IniSections, HeaderForms) {
  IniPtr ini = Parse("[ Net ] trailing text\na=1\n[Two Words]\nb=2\n  [Indented]\nc=3\n");
  EXPECT_EQ(SectionNames(ini.get()), (V{"Net", "Two Words", "Indented"}));
  EXPECT_EQ(Get(ini.get(), "Net", "a"), "1");
  EXPECT_EQ(Get(ini.get(), "Two Words", "b"), "2");
  EXPECT_EQ(Get(ini.get(), "Indented", "c"), "3");
  EXPECT_EQ(IniFindSection(ini.get(), "Net")->line, 1);
}

TEST(IniSections, NamesIgnoreCaseAndBlanksByDefault) {
  IniPtr ini = Parse("[Net]\nKey = v\n");
  // The blanks around names given to a lookup are trimmed too, not just those in the file.
  EXPECT_EQ(Get(ini.get(), "NET", "  Key  "), "v");
  EXPECT_EQ(Get(ini.get(), " net\t", "KEY"), "v");
  EXPECT_EQ(IniSectionExists(ini.get(), "nEt"), 1);
  EXPECT_EQ(IniEntryExists(ini.get(), "Net", "kEY"), 1);
  // The whole name has to match; a prefix such as "Ke" or "Ne" finds nothing.
  EXPECT_EQ(IniEntryExists(ini.get(), "Net", "Ke"), 0);
  EXPECT_EQ(IniSectionExists(ini.get(), "Ne"), 0);
  // A null section or key name counts as a miss and must not be dereferenced.
  EXPECT_EQ(Get(ini.get(), nullptr, "Key"), "<none>");
  EXPECT_EQ(Get(ini.get(), "Net", nullptr), "<none>");
}

TEST(IniSections, CaseSensitiveMode) {
  Options options;
  options.caseSensitive = 1;
  IniPtr ini = Parse("[Net]\nKey = v\n[NET]\nKey = w\n", options);
  // Duplicates are still merged here, but "Net" and "NET" are now different names, so both
  // sections stay and each keeps its own Key.
  EXPECT_EQ(SectionNames(ini.get()), (V{"Net", "NET"}));
  EXPECT_EQ(Get(ini.get(), "Net", "Key"), "v");
  EXPECT_EQ(Get(ini.get(), "NET", "Key"), "w");
  EXPECT_EQ(Get(ini.get(), "Net", "KEY"), "<none>");
  EXPECT_EQ(Get(ini.get(), "net", "Key"), "<none>");
}

TEST(IniSections, LookupCacheFollowsTheName) {
  IniPtr ini = Parse("[A]\nk=1\n[B]\nk=2\n");
  EXPECT_EQ(Get(ini.get(), "A", "k"), "1");
  // A lookup leaves the section it found in currentSection, which the next lookup may reuse.
  EXPECT_STREQ(ini->currentSection->name, "A");
  EXPECT_EQ(Get(ini.get(), "B", "k"), "2");
  EXPECT_STREQ(ini->currentSection->name, "B");
  // Going back to A while B is cached must give 1; an answer of 2 would mean that the cache was
  // used without comparing the name.
  EXPECT_EQ(Get(ini.get(), "A", "k"), "1");
}

TEST(IniDuplicates, MergedByDefault) {
  IniPtr ini = Parse("[Net]\nKey = 1\nq = \"x\"\n[Other]\no=1\n[net]\nKEY = 2\nq = y\n");
  EXPECT_EQ(SectionNames(ini.get()), (V{"Net", "Other"}));
  IniSection* net = IniFindSection(ini.get(), "Net");
  EXPECT_EQ(net->line, 6);
  EXPECT_EQ(EntryNames(net), (V{"Key", "q"}));
  EXPECT_EQ(Get(ini.get(), "Net", "Key"), "2");
  IniEntry* key = IniFindEntry(net, 0, "Key");
  EXPECT_EQ(key->line, 7);
  // The replaced value's quote handling is done afresh.
  IniEntry* q = IniFindEntry(net, 0, "q");
  EXPECT_STREQ(q->value, "y");
  EXPECT_EQ(q->quoteChar, 0);
}

// With merging off, both the repeated header and the repeated key are added to the lists. Lookups
// stop at the first match, so the values 2 and 3 are stored but Get does not reach them.
TEST(IniDuplicates, KeptApartWithoutMerging) {
  Options options;
  options.mergeDuplicates = 0;
  IniPtr ini = Parse("[Net]\nKey = 1\nKey = 2\n[Net]\nKey = 3\n", options);
  EXPECT_EQ(SectionNames(ini.get()), (V{"Net", "Net"}));
  IniSection* first = IniFindSection(ini.get(), "Net");
  EXPECT_EQ(EntryNames(first), (V{"Key", "Key"}));
  EXPECT_EQ(Get(ini.get(), "Net", "Key"), "1");  // the first one wins
}

TEST(IniNullSection, EntriesBeforeAnyHeader) {
  // Under the default flags an entry ahead of the first header is dropped, yet it does not count
  // as malformed, so firstBadLine stays -1.
  IniPtr dropped = Parse("a=1\n[S]\nb=2\n");
  EXPECT_EQ(SectionNames(dropped.get()), V{"S"});
  EXPECT_EQ(dropped->firstBadLine, -1);

  // With flags 8 such entries go into a section literally named "(null)". It has no header in the
  // file, hence its line of -1.
  IniPtr kept = Parse("a=1\nc: 3\n[S]\nb=2\n", WithFlags(8));
  EXPECT_EQ(SectionNames(kept.get()), (V{"(null)", "S"}));
  EXPECT_EQ(IniFindSection(kept.get(), "(null)")->line, -1);
  EXPECT_EQ(Get(kept.get(), "(null)", "a"), "1");
  EXPECT_EQ(Get(kept.get(), "(null)", "c"), "3");
}

// One run of entries and what is left after numbered keys are joined; entries[i] and values[i]
// describe the same entry.
struct JoinCase {
  const char* name;
  std::string body;  // entries of [S]
  V entries;         // names after the join, in order
  V values;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class Continuations : public ::testing::TestWithParam<JoinCase> {};

TEST_P(Continuations, Table) {
  const JoinCase& c = GetParam();
  IniPtr ini = Parse("[S]\n" + c.body);
  IniSection* section = IniFindSection(ini.get(), "S");
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(EntryNames(section), c.entries);
  V values;
  IniEntry* entry = nullptr;
  // List positions count from 1, and ListMemGet returns 0 past the last element, which ends the
  // walk.
  for (int32_t pos = 1; ListMemGet(&section->entries, pos, &entry) != 0; ++pos) {
    values.push_back(entry->value);
  }
  EXPECT_EQ(values, c.values);
}

// A run starts at "Line1" and goes on while the next entry has the same base name and the next
// number; the result is stored under the base name. In BrokenByOtherKey, "A Line1" becomes "A",
// but "A Line2" comes after another key and keeps its full name. Quotes are stripped from each
// part before joining, so " x" and "y " give " xy ". A name without a blank before "Line", without
// digits right after it or with text behind the digits is an ordinary key, as is one with an
// oversized number.
INSTANTIATE_TEST_SUITE_P(
    All, Continuations,
    ::testing::Values(
        JoinCase{"Three", "Text Line1 = ab\nText Line2 = cd\nText Line3 = ef\n", V{"Text"},
                 V{"abcdef"}},
        JoinCase{"AloneWithoutOne", "X Line2 = z\n", V{"X Line2"}, V{"z"}},
        JoinCase{"AloneOne", "X Line1 = z\n", V{"X"}, V{"z"}},
        JoinCase{"TwoRuns", "A Line1=x\nA Line2=y\nB Line1=p\nB Line2=q\nend=1\n",
                 V{"A", "B", "end"}, V{"xy", "pq", "1"}},
        JoinCase{"BrokenByOtherKey", "A Line1=x\nOther=o\nA Line2=y\n",
                 V{"A", "Other", "A Line2"}, V{"x", "o", "y"}},
        JoinCase{"QuotesStrippedPerPart", "A Line1=\" x\"\nA Line2=\"y \"\n", V{"A"},
                 V{" xy "}},
        JoinCase{"NotContinuationNames",
                 "A Line=1\nB Line1x=2\nCLine1=3\nD Line 1=4\nE Line99999999999=5\n",
                 V{"A Line", "B Line1x", "CLine1", "D Line 1", "E Line99999999999"},
                 V{"1", "2", "3", "4", "5"}},
        JoinCase{"FirstLineDecides", "A Line Line1=1\n", V{"A Line Line1"}, V{"1"}}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

TEST(IniContinuations, JoinedEntryKeepsFirstLineAndIsFound) {
  IniPtr ini = Parse("[S]\nText Line1 = \"ab\"\nText Line2 = cd\n[T]\nText Line2 = zz\n");
  // The joined entry is found by its base name, ignoring case like other keys.
  IniEntry* text = IniFindEntry(IniFindSection(ini.get(), "S"), 0, "text");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->value, "abcd");
  EXPECT_EQ(text->line, 2);
  EXPECT_EQ(text->quoteChar, '"');
  // Runs never cross sections.
  EXPECT_EQ(Get(ini.get(), "T", "Text Line2"), "zz");
}

struct LongCase {
  uint32_t length;  // of the whole line "k=xxx..."
  const char* end;
};

void PrintTo(const LongCase& c, std::ostream* os) { *os << c.length; }

class LongLines : public ::testing::TestWithParam<LongCase> {};

// Lengths at and around the doubling working buffers (256, 512, ...) and the
// read buffer (2084), as first, middle and last line.
TEST_P(LongLines, ReadWholeWithoutLosingNeighbours) {
  const LongCase& c = GetParam();
  // The length counts the whole line, so "k=" takes two of it: a 256-character line has a value of
  // 254.
  const std::string value(c.length - 2, 'v');
  const std::string line = "k=" + value;
  const std::string end = c.end;
  // Each layout pairs a text with the line number that the long entry must report in it.
  struct {
    std::string text;
    int32_t line;
  } layouts[] = {
      {"[S]" + end + line + end + "next=1" + end, 2},  // right after the header
      {"[S]" + end + "before=1" + end + line + end + "next=1" + end, 3},
      {"[S]" + end + "before=1" + end + "next=1" + end + line, 4},  // last, no end
      {"[S]" + end + "before=1" + end + "next=1" + end + line + end, 4},
  };
  for (const auto& layout : layouts) {
    IniPtr ini = Parse(layout.text);
    EXPECT_EQ(Get(ini.get(), "S", "k"), value) << layout.line;
    // The line after or before the long one must not lose characters when a buffer grows or is
    // refilled.
    EXPECT_EQ(Get(ini.get(), "S", "next"), "1") << layout.line;
    IniEntry* entry = IniFindEntry(IniFindSection(ini.get(), "S"), 0, "k");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->line, layout.line);
    // If a long line were cut, its tail of v characters would be parsed as a line without a
    // separator and recorded here.
    EXPECT_EQ(ini->firstBadLine, -1);
  }
  // A line of exactly a buffer size first in the file.
  IniPtr first = Parse("[" + std::string(c.length - 2, 's') + "]" + end + "a=1" + end);
  // The two brackets count towards the length as "k=" did, and the long name must be found whole.
  EXPECT_EQ(Get(first.get(), std::string(c.length - 2, 's').c_str(), "a"), "1");
}

// Crosses 16 lengths with 4 line ends, giving 64 cases. The lengths sit just below, at and above
// the buffer sizes, where a terminator or a line end may land on either side of the boundary.
std::vector<LongCase> LongCases() {
  std::vector<LongCase> cases;
  for (uint32_t length : {254u, 255u, 256u, 257u, 300u, 510u, 511u, 512u, 1023u, 1024u, 2083u,
                          2084u, 2085u, 4095u, 4096u, 5000u}) {
    for (const char* end : {"\n", "\r", "\r\n", "\n\r"}) cases.push_back({length, end});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Boundaries, LongLines, ::testing::ValuesIn(LongCases()),
                         [](const ::testing::TestParamInfo<LongCase>& info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores, so the line end is spelled out: 256 with "\r\n" becomes
                           // "256CRLF".
                           const std::string end = info.param.end;
                           const char* kind = end == "\n"     ? "LF"
                                              : end == "\r"   ? "CR"
                                              : end == "\r\n" ? "CRLF"
                                                              : "LFCR";
                           return std::to_string(info.param.length) + kind;
                         });

TEST(IniLineEnds, AllKindsGiveTheSameLines) {
  for (const char* end : {"\n", "\r", "\r\n", "\n\r"}) {
    const std::string e = end;
    IniPtr ini = Parse("[A]" + e + "x=1" + e + e + "[B]" + e + "y = 2" + e);
    EXPECT_EQ(Get(ini.get(), "A", "x"), "1");
    EXPECT_EQ(Get(ini.get(), "B", "y"), "2");
    EXPECT_EQ(IniFindSection(ini.get(), "B")->line, 4);
    EXPECT_EQ(ini->firstBadLine, 3);  // the empty line
  }
}

// Used for both the number and the boolean getter; the number field matters only when result is 1.
struct NumberCase {
  const char* value;  // written quoted, so blanks survive
  int result;
  uint32_t number;
};

TEST(IniGetUnsigned, Table) {
  // Blanks at the ends and a single plus sign are accepted, and leading zeros stay decimal, so
  // "007" is 7. The range ends at 4294967295; one more gives -5022, as do any minus sign, even in
  // "-0", inner blanks and trailing letters. A value of nothing but blanks returns 0, just like an
  // absent key.
  const NumberCase cases[] = {
      {"42", 1, 42},
      {"  42  ", 1, 42},
      {"\t+7\t", 1, 7},
      {"0", 1, 0},
      {"007", 1, 7},
      {"4294967295", 1, 4294967295u},
      {"4294967296", -5022, 0},
      {"99999999999999999999", -5022, 0},
      {"-1", -5022, 0},
      {"-0", -5022, 0},
      {"4 2", -5022, 0},
      {"0x10", -5022, 0},
      {"12abc", -5022, 0},
      {"+", -5022, 0},
      {"++1", -5022, 0},
      {"+ 1", -5022, 0},
      {"   ", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    IniPtr ini = Parse(std::string("[S]\nk = \"") + c.value + "\"\n");
    // A marker that no row expects: unless the getter returns 1, it must leave the output alone,
    // so callers can preset a default.
    uint32_t value = 12345;
    EXPECT_EQ(IniGetUnsigned(ini.get(), "S", "k", &value), c.result) << c.value;
    EXPECT_EQ(value, c.result == 1 ? c.number : 12345u) << c.value;
  }
  IniPtr ini = Parse("[S]\nk=1\n");
  uint32_t value = 5;
  // A missing key, a missing section and a null object all count as absent and not as errors.
  EXPECT_EQ(IniGetUnsigned(ini.get(), "S", "absent", &value), 0);
  EXPECT_EQ(IniGetUnsigned(ini.get(), "T", "k", &value), 0);
  EXPECT_EQ(IniGetUnsigned(nullptr, "S", "k", &value), 0);
  EXPECT_EQ(value, 5u);
}

TEST(IniGetBool, Table) {
  // Only the words true and false are accepted, in any case and with blanks around them. "1",
  // "yes", a cut word or extra letters give -5024, while a blank value counts as absent.
  const NumberCase cases[] = {
      {"True", 1, 1},     {"true ", 1, 1},  {" TRUE", 1, 1}, {"False", 1, 0},
      {"fALSE\t", 1, 0},  {"yes", -5024, 0}, {"1", -5024, 0}, {"Truex", -5024, 0},
      {"Tru", -5024, 0},  {"T rue", -5024, 0}, {"  ", 0, 0},   {"", 0, 0},
  };
  for (const auto& c : cases) {
    IniPtr ini = Parse(std::string("[S]\nk = \"") + c.value + "\"\n");
    // Neither 0 nor 1, so a write on a failing path shows up.
    uint32_t value = 7;
    EXPECT_EQ(IniGetBool(ini.get(), "S", "k", &value), c.result) << c.value;
    EXPECT_EQ(value, c.result == 1 ? c.number : 7u) << c.value;
  }
}

// The result is exactly -1, 0 or 1. Null sorts before every string, even the empty one. Blanks at
// the ends are skipped but inner ones count: in "a b" against "a  b" the third characters are 'b'
// and a blank, which gives 1.
TEST(IniCompareNoCase, Table) {
  struct {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {nullptr, nullptr, 0}, {nullptr, "", -1},    {"", nullptr, 1},    {"", "", 0},
      {"", "  \t", 0},       {"abc", "ABC", 0},    {"  abc", "ABC \t", 0},
      {"abc", "abd", -1},    {"abd", "abc", 1},    {"ab", "abc", -1},   {"abc", "ab", 1},
      {"a b", "a  b", 1},    {"\xE9", "\xE9", 0},
      // Bytes above 0x7F sort above ASCII whatever the signedness of char.
      {"\xE9", "z", 1},      {"z", "\xE9", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniCompareNoCase(c.a, c.b), c.want)
        << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)");
  }
}

TEST(IniParse, InputErrorEndsTheParseAndKeepsWhatWasRead) {
  struct State {
    int calls = 0;
  } state;
  auto input = [](void* context, char* out, uint32_t, int32_t* eof, int32_t* gotLine,
                  int32_t* lineNumber) -> int {
    // IniParse hands the context pointer through to the callback, so the call counter lives there
    // and the lambda needs no capture.
    State* s = static_cast<State*>(context);
    *eof = 0;
    *gotLine = 1;
    s->calls += 1;
    if (s->calls == 1) strcpy(out, "[S]");
    if (s->calls == 2) strcpy(out, "k=1");
    // The first two calls have delivered "[S]" and "k=1"; this one fails before it sets the line
    // number.
    if (s->calls == 3) return -5002;
    *lineNumber = s->calls;
    return 0;
  };
  IniPtr ini(IniCreate(0));
  EXPECT_EQ(IniParse(ini.get(), input, &state), -5002);
  // The parse returns the callback's code unchanged, and the entry read before the failure can
  // still be looked up.
  EXPECT_EQ(Get(ini.get(), "S", "k"), "1");
  // A null object or a null callback is refused with -22.
  EXPECT_EQ(IniParse(nullptr, input, &state), -22);
  EXPECT_EQ(IniParse(ini.get(), nullptr, &state), -22);
}

TEST(IniParse, ReadErrorOnTheStreamAfterTheFirstBlock) {
  // The first block holds a whole section; the next read fails.
  static int reads;
  // The read hook has no context argument, so the counter is static; it is reset here because it
  // would keep its value if the test ran again in the same process.
  reads = 0;
  auto read = [](FILE* file, uint32_t size, uint32_t* got, void* buffer) -> int {
    // The first call goes to the real reader and every later one fails.
    if (++reads > 1) return -5002;
    return LineFileReadFromFile(file, size, got, buffer);
  };
  // The text is 14 + 3000 = 3014 bytes, more than one 2084-byte block, so the line "m=xxx..." is
  // still unfinished when the second read fails.
  std::string text = "[S]\nk=1\n[T]\nm=";
  text += std::string(3000, 'x');
  FILE* stream = initest::OpenText(text);
  LineFileContext context;
  LineFileInit(&context, stream);
  // Set after LineFileInit, so that initialising the context cannot overwrite the hook.
  context.read = read;
  IniPtr ini(IniCreate(0));
  EXPECT_EQ(IniParse(ini.get(), IniLineFileInputFunction, &context), -5002);
  EXPECT_EQ(Get(ini.get(), "S", "k"), "1");
  EXPECT_EQ(IniSectionExists(ini.get(), "T"), 1);
  // The [T] header was complete and is kept, but the half-read entry must not be stored with a cut
  // value.
  EXPECT_EQ(Get(ini.get(), "T", "m"), "<none>");
  fclose(stream);
}

TEST(IniParse, ReadingAgainReplacesEverything) {
  IniPtr ini = Parse("[A]\na=1\n\n");
  // This lookup also puts [A] into the cache, which the second read has to clear.
  ASSERT_EQ(Get(ini.get(), "A", "a"), "1");
  EXPECT_EQ(ini->firstBadLine, 3);
  ASSERT_EQ(initest::ReadText(ini.get(), "[B]\nb=2\n"), 0);
  EXPECT_EQ(SectionNames(ini.get()), V{"B"});
  // The old sections are gone after the second read, so a cache that still pointed at [A] would
  // dangle.
  EXPECT_EQ(ini->currentSection, nullptr);
  EXPECT_EQ(ini->firstBadLine, -1);
  EXPECT_EQ(Get(ini.get(), "A", "a"), "<none>");
}

// Gives each test its own empty temporary file, which write() fills and TearDown removes.
class IniReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/iniXXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable buffer with a terminating
    // zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    // Only the unique name is needed; write() and the reader open the file again by path.
    close(fd);
    path_ = name.data();
  }
  void TearDown() override { unlink(path_.c_str()); }
  void write(const std::string& text) {
    // Binary mode and an explicit size keep line ends and embedded zero bytes exactly as given.
    FILE* file = fopen(path_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
  }
  std::string path_;
};

TEST_F(IniReadFileTest, ReadsAFile) {
  // Combines a UTF-8 mark, a comment line and CRLF ends, so the mark must be skipped before the
  // first line is recognised as a comment.
  write("\xEF\xBB\xBF; settings\r\n[ZFW]\r\nShowReleaseAsserts = true\r\n[Shared]\r\n"
        "LocalAdapterCacheTimeoutSeconds=25\r\n");
  IniPtr ini(IniCreate(0));
  ASSERT_EQ(IniReadFile(ini.get(), path_.c_str()), 0);
  uint32_t flag = 0, seconds = 0;
  EXPECT_EQ(IniGetBool(ini.get(), "ZFW", "ShowReleaseAsserts", &flag), 1);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(IniGetUnsigned(ini.get(), "Shared", "LocalAdapterCacheTimeoutSeconds", &seconds), 1);
  EXPECT_EQ(seconds, 25u);
}

TEST_F(IniReadFileTest, RefusedAndMissingFiles) {
  // The explicit length of 8 keeps the zero bytes, which would otherwise end the string after the
  // bracket.
  write(std::string("\xFF\xFE[\0Z\0]\0", 8));
  IniPtr ini(IniCreate(0));
  EXPECT_EQ(IniReadFile(ini.get(), path_.c_str()), -3);
  EXPECT_EQ(ListMemCount(&ini->sections), 0u);
  // A missing file and a null path give the same open error, -5001, whereas a null object or
  // stream is a bad argument, -22.
  EXPECT_EQ(IniReadFile(ini.get(), (path_ + ".absent").c_str()), -5001);
  EXPECT_EQ(IniReadFile(ini.get(), nullptr), -5001);
  EXPECT_EQ(IniReadFile(nullptr, path_.c_str()), -22);
  EXPECT_EQ(IniReadStream(ini.get(), nullptr), -22);
}

}  // namespace

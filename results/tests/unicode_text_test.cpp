#include "results/unicode_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessvane::results {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(UnicodeText, LowerCaseMapsEachCharacterAndKeepsWhatIsNotOne) {
  const Case cases[] = {
      {"C:\\Users\\ABC.TXT", "c:\\users\\abc.txt"},
      {"already lower 123 -_.", "already lower 123 -_."},
      {"ÄÖÜ ÀÉÎ", "äöü àéî"},
      {"ΣΟΦΊΑ", "σοφία"},                    // simple mapping: final sigma is not special
      {"ПРИВЕТ", "привет"},
      {"\xC4\xB0", "i"},                      // U+0130 maps to plain i, one byte shorter
      {"ǅ", "ǆ"},                             // title case letter
      {"Ａ", "ａ"},                           // full-width A
      {"🔒📁 X", "🔒📁 x"},
      {"A\xED\xA0\x80Z", "a\xED\xA0\x80z"},   // an unpaired surrogate (WTF-8) stays in place
      {"A\xFFZ", "a\xFFz"},                   // a stray byte too
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(toLowerCase(c.input), c.expected);
  }
}

TEST(UnicodeText, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const Case cases[] = {
      {"  abc  ", "abc"},
      {"\t\n\v\f\rabc\r\n", "abc"},
      {"\xC2\xA0" "abc" "\xC2\xA0", "abc"},             // no-break space
      {"\xE3\x80\x80" "abc" "\xE2\x80\xA8", "abc"},     // ideographic space, line separator
      {"\xC2\x85" "abc" "\xE2\x80\xA9", "abc"},         // next line, paragraph separator
      {" a b ", "a b"},                                 // inner spaces stay
      {"\xE2\x80\x8B" "abc", "\xE2\x80\x8B" "abc"},     // zero-width space is not white space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trimWhiteSpace(c.input), c.expected);
  }
}

TEST(UnicodeText, FindIgnoringCaseGivesTheMatchInTheTextsOwnBytes) {
  struct FindCase {
    const char* name;
    std::string text;
    std::string needle;  // lower case, as the filter has it
    std::size_t from;
    std::optional<TextRange> expected;
  };
  const FindCase cases[] = {
      {"plain", "C:\\Scan\\Report.csv", "report", 0, TextRange{8, 14}},
      {"the first at or after `from`", "C:\\data\\x\\data\\y", "data", 4, TextRange{10, 14}},
      {"none after `from`: the first", "C:\\data\\x\\y", "data", 8, TextRange{3, 7}},
      // "Ä" is two bytes, as is "ä": the offsets are the text's, not the lowered copy's.
      {"after characters of two bytes", "C:\\ÄÖ\\Straße", "straße", 0, TextRange{8, 15}},
      // "İ" (two bytes) lowers to "i" (one).
      {"a character whose lower case is shorter", "C:\\xİy\\İ", "xiy", 0, TextRange{3, 7}},
      {"a match that ends in such a character", "C:\\xİy\\İ", "\\i", 0, TextRange{7, 10}},
      {"absent", "C:\\scan", "zz", 0, std::nullopt},
      {"empty needle", "C:\\scan", "", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findIgnoringCase(c.text, c.needle, c.from), c.expected);
  }
}

}  // namespace
}  // namespace tessvane::results

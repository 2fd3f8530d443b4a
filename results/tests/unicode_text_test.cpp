#include "results/unicode_text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tessvane::results

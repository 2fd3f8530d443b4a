#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tessvane::text {
namespace {

TEST(Utf16Length, AgreesWithTheConversionOnWellAndIllFormedInput) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t units;
  };
  const Case cases[] = {
      {"ascii", "C:\\a", 4},
      {"two-byte letters", "\xC3\xA9\xC3\xA9", 2},
      {"three-byte CJK", "\xE9\xA1\xB9", 1},
      {"four-byte lock symbol is a surrogate pair", "\xF0\x9F\x94\x92", 2},
      {"lone surrogate kept by WTF-8", "\xED\xB0\x80", 1},
      {"stray continuation byte", "a\x80" "b", 3},
      {"lead byte beyond Unicode", "\xF8\xFF", 2},
      {"truncated sequence at the end", "a\xE9\xA1", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16Length(c.input), c.units);
    EXPECT_EQ(toUtf16(c.input).size(), c.units);
  }
}

TEST(Wtf8, EveryUtf16SequenceRoundTrips) {
  const std::u16string inputs[] = {
      u"plain",
      u"\u00e9\u9879",
      std::u16string{0xD83D, 0xDD12},          // a well-formed pair
      std::u16string{u'a', 0xDC80, u'b'},      // lone low surrogate
      std::u16string{0xD800},                  // lone high surrogate at the end
      std::u16string{0xDC00, 0xD800},          // reversed pair: two lone surrogates
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(testing::PrintToString(std::string(fromUtf16(input))));
    const std::string wtf8 = fromUtf16(input);
    EXPECT_EQ(toUtf16(wtf8), input);
    EXPECT_EQ(utf16Length(wtf8), input.size());
  }
}

}  // namespace
}  // namespace tessvane::text

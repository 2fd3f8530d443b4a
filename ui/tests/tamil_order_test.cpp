#include "ui/tamil_order.h"

#include <gtest/gtest.h>

namespace tessvane::ui {
namespace {

TEST(TamilVisualOrder, DrawsPrefixVowelSignsBeforeTheirConsonant) {
  const struct {
    const char* text;
    const char* visual;
  } cases[] = {
      {"OK", "OK"},
      {"", ""},
      {"சரி", "சரி"},                                      // vowel sign after: unchanged
      {"இல்லை", "இல்\u0BC8ல"},                            // ை before ல
      {"சேமி", "\u0BC7சமி"},                               // ே before ச
      {"கோப்பு", "\u0BC7க\u0BBEப்பு"},                     // ோ = ே + ா around க
      {"கௌ", "\u0BC6க\u0BD7"},                             // ௌ = ெ + ௗ around க
      {"ரத்துசெய்", "ரத்து\u0BC6சய்"},
      {"a\u0BC8", "a\u0BC8"},                              // no consonant to move before
      {"Καλημέρα", "Καλημέρα"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tamilVisualOrder(c.text), c.visual);
  }
}

}  // namespace
}  // namespace tessvane::ui

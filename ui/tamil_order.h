// Dear ImGui draws code points one after another, with no script shaping. Tamil writes some vowel
// signs before the consonant they follow in the text (ெ ே ை), and three around it (ொ ோ ௌ); this
// puts them in drawing order so that the toolkit's Tamil words read right.
#pragma once

#include <string>
#include <string_view>

namespace tessvane::ui {

// The text in visual order: unchanged unless it holds Tamil vowel signs that are drawn first.
[[nodiscard]] std::string tamilVisualOrder(std::string_view text);

}  // namespace tessvane::ui

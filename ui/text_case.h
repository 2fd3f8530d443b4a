#pragma once

#include <string>
#include <string_view>

namespace tessvane::ui {

// The text with its first character in upper case. Works on whole UTF-8 sequences ("é" -> "É",
// "ß" stays one character); text that does not start with a valid sequence comes back unchanged.
[[nodiscard]] std::string capitaliseFirst(std::string_view text);

}  // namespace tessvane::ui

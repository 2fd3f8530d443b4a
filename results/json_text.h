// JSON string literals of this program's WTF-8 text, both ways: the command line's json report writes
// them, the record of a move run writes and reads them. A name Windows allows but Unicode does not (a lone
// surrogate) is written as its \u escape and read back as the same WTF-8, so that it comes back exactly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessvane::results {

// Appends the literal, quotes included; a byte that starts no character becomes \ufffd.
void appendJsonString(std::string_view wtf8, std::string& out);

// Reads the literal that starts at `at` (its opening quote) and moves `at` past its closing quote;
// nothing for text that is not a complete literal.
[[nodiscard]] std::optional<std::string> readJsonString(std::string_view json, std::size_t& at);

}  // namespace tessvane::results

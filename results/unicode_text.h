// Text rules for what the user types and picks: Unicode lower case and white space.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessvane::results {

// Every character replaced by its simple (one-to-one) Unicode lower-case mapping. Bytes that do not
// form a valid character, such as the unpaired surrogates a Windows name may carry, are kept as they
// are, so that the result still contains every other character in place.
[[nodiscard]] std::string toLowerCase(std::string_view text);
void appendLowerCase(std::string_view text, std::string& out);

// Where `loweredNeedle` (already lower case, as the filter matches it) occurs in `text` ignoring case,
// as byte offsets of `text`: the first occurrence that starts at or after `from`, else the first one;
// nothing when it does not occur or is empty. The end is that of the last character matched.
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};
[[nodiscard]] std::optional<TextRange> findIgnoringCase(std::string_view text, std::string_view loweredNeedle,
                                                        std::size_t from = 0);

// The text without leading and trailing Unicode white space (the White_Space property: tab to
// carriage return, space, U+0085 and the space, line and paragraph separators).
[[nodiscard]] std::string_view trimWhiteSpace(std::string_view text);

}  // namespace tessvane::results

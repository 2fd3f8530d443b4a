#include "results/unicode_text.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"

namespace tessvane::results {

// The rules live in the platform's text module, so that the filter reads a path's bytes exactly as
// its length and its conversion for the system do.
void appendLowerCase(std::string_view input, std::string& out) { text::appendLowerCase(input, out); }

std::string toLowerCase(std::string_view input) { return text::toLowerCase(input); }

std::optional<TextRange> findIgnoringCase(std::string_view input, std::string_view loweredNeedle, std::size_t from) {
  if (loweredNeedle.empty()) return std::nullopt;
  // Lowered character by character, each lowered byte remembering where its character began: a
  // lower case may be longer or shorter than the character it comes from.
  std::string lowered;
  std::vector<std::size_t> origin;
  lowered.reserve(input.size());
  origin.reserve(input.size() + 1);
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t length = std::max<std::size_t>(1, text::decode(input, at).length);
    text::appendLowerCase(input.substr(at, length), lowered);
    origin.resize(lowered.size(), at);
    at += length;
  }
  origin.push_back(input.size());
  const std::size_t start = static_cast<std::size_t>(
      std::lower_bound(origin.begin(), origin.end() - 1, std::min(from, input.size())) - origin.begin());
  std::size_t hit = lowered.find(loweredNeedle, start);
  if (hit == std::string::npos) hit = lowered.find(loweredNeedle);
  if (hit == std::string::npos) return std::nullopt;
  // The end: the start of the character after the last lowered byte matched.
  const std::size_t last = hit + loweredNeedle.size() - 1;
  std::size_t end = last + 1;
  while (end < lowered.size() && origin[end] == origin[last]) ++end;
  return TextRange{origin[hit], origin[end]};
}

std::string_view trimWhiteSpace(std::string_view input) { return text::trimWhiteSpace(input); }

}  // namespace tessvane::results

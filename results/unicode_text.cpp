#include "results/unicode_text.h"

#include "platform/text.h"

namespace tessvane::results {

// The rules live in the platform's text module, so that the filter reads a path's bytes exactly as
// its length and its conversion for the system do.
void appendLowerCase(std::string_view input, std::string& out) { text::appendLowerCase(input, out); }

std::string toLowerCase(std::string_view input) { return text::toLowerCase(input); }

std::string_view trimWhiteSpace(std::string_view input) { return text::trimWhiteSpace(input); }

}  // namespace tessvane::results

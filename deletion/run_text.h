// Texts that deletion and move runs write alike into their summaries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tessvane::deletion {

// The lines one after another, a line break between two.
[[nodiscard]] std::string joinLines(const std::vector<std::string>& lines);

// "✗ PATH" and, below it, "  Error: TEXT": one failed item of a summary.
[[nodiscard]] std::string failureLine(std::string_view path, const Error& error);

}  // namespace tessvane::deletion

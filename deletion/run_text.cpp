/*
 * Builds summary text by plain appending, so text that already holds line breaks passes through
 * unchanged.
 */
#include "deletion/run_text.h"

namespace tessvane::deletion {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Skipping the first index leaves no break at either end; an empty list gives empty text.
    if (i > 0) joined += "\n";
    joined += lines[i];
  }
  return joined;
}

std::string failureLine(std::string_view path, const Error& error) {
  std::string line = "✗ ";
  line += path;
  line += "\n  Error: ";
  line += error.text;
  return line;
}

}  // namespace tessvane::deletion

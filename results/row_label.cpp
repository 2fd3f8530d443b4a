/*
 * Builds the texts a result row shows: the one-line label, and the details, which put the whole
 * path above the facts from appendFacts. A find without a record has only its path, so both stop
 * there.
 */
#include "results/row_label.h"

#include "pathrules/format.h"

namespace tessvane::results {

std::string rowLabel(const FindView& find) {
  if (!find.recorded) return std::string(find.path);
  std::string label;
  // The two markers, "[" and " chars] " take up to 19 of the 32 extra bytes, which leaves 13 for
  // the digits.
  label.reserve(find.path.size() + 32);
  if (find.isDirectory) label += "📁 ";
  if (find.locked) label += "🔒 ";
  label += "[";
  label += std::to_string(find.length);
  label += " chars] ";
  label += find.path;
  return label;
}

std::string rowLabel(std::string_view path, const PathItem* record) {
  if (record == nullptr) return std::string(path);
  return rowLabel(FindView{path, record->Length, record->IsDir, record->Size, record->Locked, record->LockError});
}

void appendFacts(std::string& out, const FindView& find, std::string_view indent) {
  out += indent;
  out += "Length: " + std::to_string(find.length) + " characters\n";
  out += indent;
  out += find.isDirectory ? "Type: Directory\n" : "Type: File\n";
  if (!find.isDirectory) {
    out += indent;
    out += "Size: " + pathrules::formatSize(find.size) + "\n";
  }
  if (find.locked) {
    out += indent;
    out += "Status: 🔒 Locked (";
    out += find.lockError;
    out += ")\n";
  }
}

std::string rowDetails(const FindView& find) {
  std::string details(find.path);
  if (!find.recorded) return details;
  details += '\n';
  appendFacts(details, find, {});
  // appendFacts ends its last line with a line break, which would leave an empty line at the end.
  if (details.back() == '\n') details.pop_back();
  return details;
}

}  // namespace tessvane::results

#include "results/row_label.h"

namespace tessvane::results {

std::string rowLabel(const FindView& find) {
  if (!find.recorded) return std::string(find.path);
  std::string label;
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

}  // namespace tessvane::results

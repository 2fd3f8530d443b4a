// What a row of the result list says about its find.
#pragma once

#include <string>
#include <string_view>

#include "results/find_store.h"
#include "results/path_item.h"

namespace tessvane::results {

// A row's label: "[%d chars] %s" from the record, with "🔒 " in front for a locked entry and then
// "📁 " in front of that for a directory; the bare path when there is no record.
[[nodiscard]] std::string rowLabel(const FindView& find);
[[nodiscard]] std::string rowLabel(std::string_view path, const PathItem* record);

// The facts the report gives for a find after its path, one line each, each line started by `indent`:
// "Length: N characters", "Type: Directory" or "Type: File", "Size: ..." for a file, and
// "Status: 🔒 Locked (error)" for a locked file.
void appendFacts(std::string& out, const FindView& find, std::string_view indent);

// What the row's tooltip shows: the whole path on the first line, then the facts. A row of an earlier
// scan whose record is gone shows its path alone.
[[nodiscard]] std::string rowDetails(const FindView& find);

}  // namespace tessvane::results

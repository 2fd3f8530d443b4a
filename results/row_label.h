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

}  // namespace tessvane::results

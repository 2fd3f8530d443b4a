// The result list and the small actions around it: rows with check boxes, the highlight, "Select All",
// "Deselect All" and "Copy Selected Path". WindowState's updateCountLabel and applyFilter live with
// them. Everything runs on the UI thread.
#pragma once

#include <string>
#include <string_view>

#include "app/window_state.h"
#include "results/find_store.h"
#include "results/path_item.h"

namespace tessvane::results {

// A row's label: "[%d chars] %s" from the record, with "🔒 " in front for a locked entry and then
// "📁 " in front of that for a directory; the bare path when there is no record.
[[nodiscard]] std::string rowLabel(const FindView& find);
[[nodiscard]] std::string rowLabel(std::string_view path, const PathItem* record);

// Sets resultList's callbacks: row count, row update (label and bound check box), highlight changes.
void bindResultList(app::WindowState& state);

void selectAll(app::WindowState& state);
void deselectAll(app::WindowState& state);
void copySelectedPath(app::WindowState& state);

}  // namespace tessvane::results

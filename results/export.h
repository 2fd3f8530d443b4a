// "Export List": the finds as a plain-text report in a file the user picks. UI thread.
#pragma once

#include <string>

#include "app/window_state.h"
#include "platform/clock.h"
#include "results/find_store.h"
#include "results/path_item.h"

namespace tessvane::results {

void exportList(app::WindowState& state);

// "long_paths_YYYYMMDD_HHMMSS.txt".
[[nodiscard]] std::string suggestedExportName(const platform::LocalDateTime& now);
// The header line with "YYYY-MM-DD HH:MM:SS" and the total line, followed by the empty line.
[[nodiscard]] std::string exportHeader(const platform::LocalDateTime& now, std::size_t pathCount);
// One record's block, closed by an empty line.
[[nodiscard]] std::string exportBlock(const FindView& find);
[[nodiscard]] std::string exportBlock(const PathItem& item);

}  // namespace tessvane::results

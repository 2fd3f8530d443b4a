// The finds as a plain-text report ("Export List").
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/result.h"
#include "results/find_store.h"
#include "results/path_item.h"
#include "results/scan_gaps.h"

namespace tessvane::results {

// Writes the report of `finds`, made at `now`, and closes the stream whatever happens; the first
// failure is the one returned. UI thread (the store's walk order is the UI thread's). An incomplete
// scan (`gaps`) adds its lines below the total; a complete one leaves the report as it always was.
[[nodiscard]] std::optional<Error> writeReport(platform::OutputStream& stream, const FindStore& finds,
                                               const platform::LocalDateTime& now, const ScanGaps& gaps = {});

// "long_paths_YYYYMMDD_HHMMSS.txt".
[[nodiscard]] std::string suggestedExportName(const platform::LocalDateTime& now);
// The header line with "YYYY-MM-DD HH:MM:SS", the total line and the lines of what the scan did not
// see, followed by the empty line.
[[nodiscard]] std::string exportHeader(const platform::LocalDateTime& now, std::size_t pathCount,
                                       const ScanGaps& gaps = {});
// One record's block, closed by an empty line.
[[nodiscard]] std::string exportBlock(const FindView& find);
[[nodiscard]] std::string exportBlock(const PathItem& item);

}  // namespace tessvane::results

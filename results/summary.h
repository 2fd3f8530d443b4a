// The scan summary that replaces the results panel's text when a scan with finds ends.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "results/find_store.h"
#include "results/scan_gaps.h"

namespace tessvane::results {

// Counts, total size (files only: a folder's own size is nothing the user can free), what the scan did
// not see, and one line per listed find in walk order.
[[nodiscard]] std::string scanSummary(const FindStore& finds, const ScanGaps& gaps = {});

}  // namespace tessvane::results

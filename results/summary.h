// The scan summary that replaces the results panel's text when a scan with finds ends.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "results/path_item.h"

namespace tessvane::results {

// Counts, total size and one line per record in walk order. `pathCount` is the number of listed paths.
[[nodiscard]] std::string scanSummary(std::size_t pathCount, const std::vector<PathItem>& items);

}  // namespace tessvane::results

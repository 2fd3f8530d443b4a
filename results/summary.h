// The scan summary that replaces the results panel's text when a scan with finds ends.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "results/find_store.h"

namespace tessvane::results {

// Counts, total size and one line per listed find in walk order.
[[nodiscard]] std::string scanSummary(const FindStore& finds);

}  // namespace tessvane::results

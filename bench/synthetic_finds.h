// Finds as a scan of a large tree would leave them, without the tree: paths of about 300 characters
// in walk order (pre-order, names ascending), a mix of ASCII and other scripts, some directories and a
// few locked files. Deterministic, so that runs compare.
#pragma once

#include <cstddef>
#include <vector>

#include "app/window_state.h"
#include "results/path_item.h"

namespace tessvane::bench {

// The names the folders and files take.
enum class NameScripts {
  Mixed,        // mostly ASCII, some Latin with accents and CJK
  Latin,        // ASCII only
  RightToLeft,  // Arabic and Hebrew (with digits), and CJK: what shaping and bidi cost most on
  SixScripts,   // Arabic, Hebrew, Devanagari, Tamil, Thai, CJK
};

// `count` records in walk order.
[[nodiscard]] std::vector<results::PathItem> syntheticFinds(std::size_t count, NameScripts scripts = NameScripts::Mixed);

// Adds the records to the state's finds the way the scan worker does.
void addFinds(app::WindowState& state, std::vector<results::PathItem> items);

}  // namespace tessvane::bench

// Changes to the finds (allPaths, pathItems and their index) that keep the three in step and every
// visible row valid. Each takes the state's findsMutex itself.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/window_state.h"
#include "results/path_item.h"

namespace tessvane::results {

// A new scan starts: the finds are emptied, but the rows on screen keep their text until the next
// applyFilter. UI thread.
void retireFinds(app::WindowState& state);

// Appends one find to allPaths and pathItems; returns the number of finds afterwards. Any thread.
std::size_t addFind(app::WindowState& state, PathItem item);

// Keeps, in their order, the paths for which `keepPath` holds and exactly the records whose Path is
// still listed. Empties visiblePaths: run applyFilter afterwards. UI thread.
void keepFinds(app::WindowState& state, const std::function<bool(std::string_view)>& keepPath);

// Empties allPaths and pathItems. Empties visiblePaths: run applyFilter afterwards. UI thread.
void clearFinds(app::WindowState& state);

}  // namespace tessvane::results

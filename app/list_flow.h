// The result list and the small actions around it: rows with check boxes, the highlight, "Select All",
// "Deselect All", "Copy Selected Path" and "Export List". Everything runs on the UI thread.
#pragma once

#include "app/window_state.h"

namespace tessvane::app {

// Sets resultList's callbacks: row count, row update (label and bound check box), highlight changes.
void bindResultList(WindowState& state);

void selectAll(WindowState& state);
void deselectAll(WindowState& state);
void copySelectedPath(WindowState& state);

// The finds as a plain-text report in a file the user picks.
void exportList(WindowState& state);

}  // namespace tessvane::app

// "Scan Folder" and "Stop". UI thread.
#pragma once

#include "app/window_state.h"

namespace tessvane::scan {

// Checks the chosen folder, readies the window and starts the worker on state.scanWorker.
void startScan(app::WindowState& state);

// Asks the running walk to end at its next entry.
void stopScan(app::WindowState& state);

}  // namespace tessvane::scan

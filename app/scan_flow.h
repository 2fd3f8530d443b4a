// "Scan Folder" and "Stop" while a scan runs. UI thread. The walk runs on state.scanWorker and reports
// through the task queue; the window turns its events into the status line, the panel and the list.
#pragma once

#include "app/window_state.h"

namespace tessvane::app {

// Checks the chosen folder, readies the window and starts the worker.
void startScan(WindowState& state);

// Asks the running walk to end at its next entry.
void stopScan(WindowState& state);

}  // namespace tessvane::app

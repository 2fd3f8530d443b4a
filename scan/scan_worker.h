// The scan's walk, on whatever thread calls it: the window runs it on its worker thread, a benchmark
// on its own. It never touches a control: every change to the window is posted to state.tasks in the
// order it is made, and the last post hands the finished scan over to the UI thread in one piece.
#pragma once

#include <chrono>
#include <string>

#include "app/window_state.h"

namespace tessvane::scan {

// Walks `root`, collecting the long paths into state.allPaths and state.pathItems, with progress in
// the status line and the results panel. `startTime` is state.clock's monotonic time of the start.
void runScanWorker(app::WindowState& state, const std::string& root, std::chrono::nanoseconds startTime);

}  // namespace tessvane::scan

// The window's start-up steps that main runs around its own (see the order in window_state.h).
#pragma once

#include "app/window_state.h"

namespace tessvane::app {

inline constexpr const char* kVersionText = "1.0.0 BETA";

// Initial texts, placeholders and states of the display controls.
void createControls(WindowState& state);

// The eleven buttons with their labels and icons, all enabled except "Stop", and every callback:
// button actions, the filter entry, and the result list's rows and highlight.
void wireActions(WindowState& state);

// Administrator: banner hidden, title "Tessvane v1.0.0 BETA". View-only: banner shown, title with
// " — VIEW ONLY", the three delete buttons disabled.
void applyMode(WindowState& state);

// The whole start-up in its order: createControls, the mode, wireActions, applyMode. What main, the
// test harnesses and the benchmarks all run; a window's layout may be built over the controls after it.
void startUp(WindowState& state, bool adminMode);

// The user closing the window. With nothing running it closes at once (true). While a scan or a batch
// deletion runs, the run is told to stop after the entry it is on and the window stays, drawing, until
// the run has ended: closeDue then says it is time.
bool requestClose(WindowState& state);
[[nodiscard]] bool closeDue(const WindowState& state);

}  // namespace tessvane::app

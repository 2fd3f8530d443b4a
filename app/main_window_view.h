// The main window's content tree over the controls of WindowState: the banner on top, the status bar
// at the bottom, and the split pane with the three cards and the results panel on the left and the
// filter, count, buttons and result list on the right.
#pragma once

#include "app/window_state.h"
#include "ui/layout.h"

namespace tessvane::app {

inline constexpr float kLeftColumnShare = 0.48f;

// The tree refers to the state's controls: drop it before the state.
[[nodiscard]] ui::NodePtr buildMainWindowView(WindowState& state);

}  // namespace tessvane::app

// "Delete File", "Delete Selected" and "Delete All". Each asks for confirmation and carries out its
// removals on the UI thread inside the answer. All three do nothing in view-only mode, however they are
// reached, and the two batch deletions do nothing while a scan is filling the list.
#pragma once

#include "app/window_state.h"

namespace tessvane::deletion {

void deleteFile(app::WindowState& state);
void deleteSelected(app::WindowState& state);
void deleteAll(app::WindowState& state);

}  // namespace tessvane::deletion

// "Choose Folder" and "Choose File". The pickers give paths with forward slashes, and that form is
// kept as it is. A cancel or an error changes nothing. UI thread.
#pragma once

#include <string>
#include <vector>

#include "app/window_state.h"

namespace tessvane::app {

void chooseFolder(WindowState& state);
// The picker opens the file for reading; a file that cannot be opened (in use without read sharing,
// access denied) therefore cannot be chosen. The stream is closed as soon as its path is taken.
void chooseFile(WindowState& state);

// Something dropped on the window: of several items the first counts. A folder becomes the folder to
// scan as "Choose Folder" would set it, a file the file to delete as "Choose File" would (a regular
// file must open for reading; anything else is looked at, never opened). Paths arrive in the system's
// form and are kept in the pickers' form.
void takeDroppedPaths(WindowState& state, const std::vector<std::string>& paths);

}  // namespace tessvane::app

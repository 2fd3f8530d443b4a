// "Choose Folder" and "Choose File". The pickers give paths with forward slashes, and that form is
// kept as it is. A cancel or an error changes nothing. UI thread.
#pragma once

#include "app/window_state.h"

namespace tessvane::app {

void chooseFolder(WindowState& state);
// The picker opens the file for reading; a file that cannot be opened (in use without read sharing,
// access denied) therefore cannot be chosen. The stream is closed as soon as its path is taken.
void chooseFile(WindowState& state);

}  // namespace tessvane::app

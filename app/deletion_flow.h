// "Delete File", "Delete Selected" and "Delete All". Each asks for confirmation first. The single
// removal runs inside the answer; the two batch deletions run on a worker thread (deletionWorker) that
// reports to the window through the task queue while the window goes on drawing. All three do nothing in
// view-only mode or while a batch deletion runs, however they are reached, and the two batch deletions
// do nothing while a scan is filling the list.
#pragma once

#include "app/window_state.h"

namespace tessvane::app {

void deleteFile(WindowState& state);
void deleteSelected(WindowState& state);
void deleteAll(WindowState& state);

// "Move Selected…": the checked finds go into a folder the user picks, on the scanned root's volume,
// with a record in that folder; under the rules of the batch deletions, on the same worker.
void moveSelected(WindowState& state);
// "Restore…": the user picks a record, and what it says was moved goes back, on the same worker.
void restoreMoves(WindowState& state);

// "Stop" while a batch deletion, a move or a restore runs: the run ends after the entry it is on.
void stopDeletion(WindowState& state);

}  // namespace tessvane::app

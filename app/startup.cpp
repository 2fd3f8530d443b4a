/*
 * Sets up the window's controls and callbacks at start, and decides when the window may close.
 * startUp fills the controls, records the mode, binds the callbacks and then shows the mode. From
 * then on each button press goes through its callback to a flow function that works on the same
 * WindowState. Closing takes two steps while a run is going: requestClose asks it to stop, and
 * closeDue reports once the running flags have cleared.
 */
#include "app/startup.h"

#include <string>
#include <utility>

#include "app/deletion_flow.h"
#include "app/list_flow.h"
#include "app/pickers.h"
#include "app/scan_flow.h"

namespace tessvane::app {
namespace {

void makeButton(ui::Button& button, std::string text, ui::Icon icon, std::function<void()> onPress) {
  button.text = std::move(text);
  button.icon = icon;
  // Overwrites any earlier enabled state, so updateControls has to run after the buttons are made.
  button.enabled = true;
  button.onPress = std::move(onPress);
}

}  // namespace

void createControls(WindowState& state) {
  // Paths: too long for their place, they keep their names in sight and show the whole in a tooltip.
  state.folderLabel = ui::Label{{}, ui::Align::Leading, true};
  state.fileLabel = ui::Label{{}, ui::Align::Leading, true};
  state.resultsPanel.setText("");
  state.resultsPanel.placeholder = "Scan results will appear here...";
  state.statusLabel = ui::Label{"Ready", ui::Align::Leading};
  state.progressIndicator.stop();
  state.filterEntry.placeholder = "Filter results...";
  state.filterEntry.isSearchField = true;
  state.countLabel = ui::Label{"0 items"};
  state.adminBanner.fill = ui::Rgb{255, 230, 230};
  state.adminBanner.minHeight = 32.0f;
  state.adminBanner.label = ui::Label{
      "Requires Administrator. Currently running in view-only mode – restart as Administrator to delete "
      "long-path items.",
      ui::Align::Center};
  // Holds only until applyMode, which sets the banner from adminMode.
  state.adminBanner.visible = true;
}

void wireActions(WindowState& state) {
  // The callbacks keep this raw pointer, so the state must outlive them and stay at the same
  // address.
  WindowState* s = &state;
  makeButton(state.chooseFolderButton, "Choose Folder", ui::Icon::None, [s] { chooseFolder(*s); });
  makeButton(state.chooseFileButton, "Choose File", ui::Icon::None, [s] { chooseFile(*s); });
  makeButton(state.stopButton, "Stop", ui::Icon::Cancel, [s] {
    // One button serves both kinds of run; a running deletion takes precedence.
    if (s->deletionRunning) {
      stopDeletion(*s);
    } else {
      stopScan(*s);
    }
  });
  makeButton(state.scanButton, "Scan Folder", ui::Icon::Search, [s] { startScan(*s); });
  makeButton(state.deleteFileButton, "Delete File", ui::Icon::Delete, [s] { deleteFile(*s); });
  makeButton(state.deleteSelectedButton, "Delete Selected", ui::Icon::Delete,
             [s] { deleteSelected(*s); });
  makeButton(state.deleteAllButton, "Delete All", ui::Icon::Warning, [s] { deleteAll(*s); });
  makeButton(state.moveSelectedButton, "Move Selected…", ui::Icon::None, [s] { moveSelected(*s); });
  makeButton(state.restoreButton, "Restore…", ui::Icon::None, [s] { restoreMoves(*s); });
  makeButton(state.selectAllButton, "Select All", ui::Icon::None, [s] { selectAll(*s); });
  makeButton(state.deselectAllButton, "Deselect All", ui::Icon::None, [s] { deselectAll(*s); });
  makeButton(state.exportButton, "Export List", ui::Icon::None, [s] { exportList(*s); });
  makeButton(state.copyPathButton, "Copy Selected Path", ui::Icon::None, [s] { copySelectedPath(*s); });

  state.filterEntry.onChanged = [s](const std::string&) { s->applyFilter(); };
  bindResultList(state);
  state.updateControls();
}

// Builds the title afresh on each call, so calling it again never adds the suffix twice.
void applyMode(WindowState& state) {
  const std::string title = std::string("Tessvane v") + kVersionText;
  if (state.adminMode) {
    state.adminBanner.visible = false;
    state.windowTitle = title;
    state.updateControls();
    return;
  }
  state.adminBanner.visible = true;
  state.windowTitle = title + " — VIEW ONLY";
  state.updateControls();
}

void startUp(WindowState& state, bool adminMode) {
  createControls(state);
  // Must precede applyMode, which reads it to choose banner and title.
  state.adminMode = adminMode;
  wireActions(state);
  applyMode(state);
}

bool requestClose(WindowState& state) {
  // Leaves closeRequested unset here, so closeDue stays false and the caller must act on the
  // returned true.
  if (!state.scanRunning && !state.deletionRunning) return true;
  state.closeRequested = true;
  if (state.deletionRunning) {
    stopDeletion(state);
  } else {
    stopScan(state);
  }
  return false;
}

// For a close during a scan, this is false while scanRunning is set and true once it clears,
// provided no deletion is running.
bool closeDue(const WindowState& state) {
  return state.closeRequested && !state.scanRunning && !state.deletionRunning;
}

}  // namespace tessvane::app

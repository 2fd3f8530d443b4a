/*
 * Builds the window's node tree from the inside out: buttons and labels go into grids, grids into
 * cards and columns, and the two columns into a split framed by banner and status bar. The nodes
 * are made over controls that live in the window state, so handlers change those controls and not
 * the tree.
 */
#include "app/main_window_view.h"

#include <utility>
#include <vector>

namespace tessvane::app {
namespace {

// The empty cell that keeps a grid's buttons at their share of the row.
const ui::Label& emptyCell() {
  // Static, because one label stands in for the blank cell of more than one grid and has to
  // outlive every tree built over it.
  static const ui::Label empty{};
  return empty;
}

template <class... Nodes>
std::vector<ui::NodePtr> list(Nodes&&... parts) {
  // Filled by push_back since a braced initializer list would copy its elements; the comma fold
  // keeps the arguments' order, which is the order on screen.
  std::vector<ui::NodePtr> out;
  (out.push_back(std::forward<Nodes>(parts)), ...);
  return out;
}

}  // namespace

ui::NodePtr buildMainWindowView(WindowState& state) {
  auto scanCard = ui::card(
      "Scan for Long Paths", "Pick a folder and scan",
      ui::vbox(list(ui::grid(4, list(ui::button(state.chooseFolderButton), ui::button(state.scanButton),
                                     ui::button(state.stopButton), ui::label(emptyCell()))),
                    ui::label(state.folderLabel))));
  auto fileCard = ui::card(
      "Delete Specific File", "Choose a file and delete it",
      ui::vbox(list(ui::grid(3, list(ui::button(state.chooseFileButton), ui::button(state.deleteFileButton),
                                     ui::label(emptyCell()))),
                    ui::label(state.fileLabel))));
  // Four buttons in two columns make two rows: the deletions above, move and restore below.
  auto actionsCard = ui::card("Actions", "Delete items from results, or move them to a short folder",
                              ui::grid(2, list(ui::button(state.deleteSelectedButton), ui::button(state.deleteAllButton),
                                               ui::button(state.moveSelectedButton), ui::button(state.restoreButton))));
  auto left = ui::vbox(list(std::move(scanCard), std::move(fileCard), std::move(actionsCard),
                            ui::textArea(state.resultsPanel, "resultsPanel", "Scan results")));

  auto rightTop = ui::vbox(list(ui::textEntry(state.filterEntry), ui::label(state.countLabel),
                                ui::grid(2, list(ui::button(state.selectAllButton), ui::button(state.deselectAllButton))),
                                ui::grid(2, list(ui::button(state.exportButton), ui::button(state.copyPathButton)))));
  auto right = ui::border(std::move(rightTop), nullptr, nullptr, nullptr, ui::checkList(state.resultList, "resultList", "Long paths"));

  auto statusBar = ui::border(nullptr, nullptr, ui::progressBar(state.progressIndicator), nullptr,
                              ui::label(state.statusLabel, {.status = true}));
  // The first two slots are top and bottom, the last takes the remaining space. At a width of 980,
  // a share of 0.48 gives the left column about 470 units.
  return ui::border(ui::banner(state.adminBanner), std::move(statusBar), nullptr, nullptr,
                    ui::horizontalSplit(std::move(left), std::move(right), kLeftColumnShare));
}

}  // namespace tessvane::app

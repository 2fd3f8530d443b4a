#include "app/pickers.h"

#include <memory>
#include <string>
#include <utility>

namespace tessvane::app {

void chooseFolder(WindowState& state) {
  state.dialogs.showFolderOpen([&state](ui::Dialogs::FolderResult chosen) {
    if (!chosen.ok() || chosen.value().empty()) return;
    state.folderPath = std::move(chosen).value();
    state.folderLabel.text = state.folderPath;
  });
}

void chooseFile(WindowState& state) {
  state.dialogs.showFileOpen([&state](ui::Dialogs::OpenResult chosen) {
    if (!chosen.ok() || !chosen.value()) return;
    const std::unique_ptr<platform::InputStream> stream = std::move(chosen).value();
    std::string path = stream->path();
    // Only the path was wanted; a failing close of a file opened for reading loses nothing.
    static_cast<void>(stream->close());
    state.filePath = std::move(path);
    state.fileLabel.text = state.filePath;
  });
}

}  // namespace tessvane::app

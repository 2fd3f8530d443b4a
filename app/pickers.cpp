#include "app/pickers.h"

#include <algorithm>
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

void takeDroppedPaths(WindowState& state, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::string path = paths.front();
  // The pickers hand over Windows paths (C:\…, \\server\…) with forward slashes; a dropped one
  // arrives with backslashes. A POSIX path may hold a backslash in a name and stays as it is.
  const bool windowsPath = (path.size() >= 2 && path[1] == ':') || path.starts_with("\\\\");
  if (windowsPath) std::replace(path.begin(), path.end(), '\\', '/');
  auto attributes = state.fileSystem.attributes(path, platform::LinkPolicy::Follow);
  if (!attributes.ok()) {
    state.dialogs.showError(attributes.error());
    return;
  }
  if (attributes->isDirectory) {
    state.folderPath = std::move(path);
    state.folderLabel.text = state.folderPath;
    return;
  }
  // The probe opens a regular file to see that it can be read, and nothing else: a FIFO, socket or
  // device node dropped as the file to delete must not be opened, since opening one acts (a FIFO lets a
  // waiting writer go on, a tape rewinds), and a link is the entry to delete, not what it leads to.
  if (const Status probed = state.fileSystem.probeRead(path); !probed.ok()) {
    state.dialogs.showError(probed.error());
    return;
  }
  state.filePath = std::move(path);
  state.fileLabel.text = state.filePath;
}

}  // namespace tessvane::app

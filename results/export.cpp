#include "results/export.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "pathrules/format.h"

namespace tessvane::results {
namespace {

std::string twoDigits(int value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

std::string fourDigits(int value) {
  std::string text = std::to_string(value);
  while (text.size() < 4) text.insert(text.begin(), '0');
  return text;
}

// Writes the report and closes the stream whatever happens; the first failure is the one reported.
std::optional<Error> writeReport(app::WindowState& state, platform::OutputStream& stream) {
  std::optional<Error> failure;
  {
    // The worker may be appending; the records are read under its lock.
    std::lock_guard lock(state.findsMutex);
    Status written = stream.write(exportHeader(state.clock.localNow(), state.allPaths.size()));
    for (std::size_t record = 0; written.ok() && record < state.pathItems.size(); ++record) {
      written = stream.write(exportBlock(state.pathItems[record]));
    }
    if (!written.ok()) failure = written.takeError();
  }
  Status closed = stream.close();
  if (!failure && !closed.ok()) failure = closed.takeError();
  return failure;
}

}  // namespace

std::string suggestedExportName(const platform::LocalDateTime& now) {
  return "long_paths_" + fourDigits(now.year) + twoDigits(now.month) + twoDigits(now.day) + "_" +
         twoDigits(now.hour) + twoDigits(now.minute) + twoDigits(now.second) + ".txt";
}

std::string exportHeader(const platform::LocalDateTime& now, std::size_t pathCount) {
  return "Long Path Items Export - " + fourDigits(now.year) + "-" + twoDigits(now.month) + "-" +
         twoDigits(now.day) + " " + twoDigits(now.hour) + ":" + twoDigits(now.minute) + ":" +
         twoDigits(now.second) + "\nTotal items: " + std::to_string(pathCount) + "\n\n";
}

std::string exportBlock(const PathItem& item) {
  std::string block;
  block.reserve(item.Path.size() + item.LockError.size() + 96);
  block += "Path: ";
  block += item.Path;
  block += "\n  Length: " + std::to_string(item.Length) + " characters\n";
  block += item.IsDir ? "  Type: Directory\n" : "  Type: File\n";
  if (!item.IsDir) block += "  Size: " + pathrules::formatSize(item.Size) + "\n";
  if (item.Locked) block += "  Status: 🔒 Locked (" + item.LockError + ")\n";
  block += "\n";
  return block;
}

void exportList(app::WindowState& state) {
  // The list is about to change and the disk is being worked on: the report waits for the run's end.
  if (state.deletionRunning) return;
  bool empty = false;
  {
    std::lock_guard lock(state.findsMutex);
    empty = state.allPaths.empty();
  }
  if (empty) {
    state.dialogs.showInformation("Nothing to Export", "Scan to find long-path items first.");
    return;
  }
  state.dialogs.showFileSave(
      suggestedExportName(state.clock.localNow()), [&state](ui::Dialogs::SaveResult chosen) {
        if (!chosen.ok() || !chosen.value()) return;
        const std::unique_ptr<platform::OutputStream> stream = std::move(chosen).value();
        if (auto failure = writeReport(state, *stream)) {
          // A short or unfinished report must not pass for a complete one.
          state.dialogs.showError(Error{"failed to export: " + failure->text, failure->code});
          return;
        }
        state.dialogs.showInformation("Success", "List exported successfully!");
      });
}

}  // namespace tessvane::results

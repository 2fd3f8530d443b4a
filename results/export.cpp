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
    Status written = stream.write(exportHeader(state.clock.localNow(), state.finds.size()));
    state.finds.forEachInWalkOrder([&](const FindView& find) {
      if (written.ok()) written = stream.write(exportBlock(find));
    });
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

std::string exportBlock(const FindView& find) {
  std::string block;
  block.reserve(find.path.size() + find.lockError.size() + 96);
  block += "Path: ";
  block += find.path;
  block += "\n  Length: " + std::to_string(find.length) + " characters\n";
  block += find.isDirectory ? "  Type: Directory\n" : "  Type: File\n";
  if (!find.isDirectory) block += "  Size: " + pathrules::formatSize(find.size) + "\n";
  if (find.locked) {
    block += "  Status: 🔒 Locked (";
    block += find.lockError;
    block += ")\n";
  }
  block += "\n";
  return block;
}

std::string exportBlock(const PathItem& item) {
  return exportBlock(FindView{item.Path, item.Length, item.IsDir, item.Size, item.Locked, item.LockError});
}

void exportList(app::WindowState& state) {
  // The list is about to change and the disk is being worked on: the report waits for the run's end.
  if (state.deletionRunning) return;
  if (state.finds.empty()) {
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

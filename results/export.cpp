#include "results/export.h"

#include <cstdio>

#include "pathrules/format.h"
#include "results/row_label.h"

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

}  // namespace

std::optional<Error> writeReport(platform::OutputStream& stream, const FindStore& finds,
                                 const platform::LocalDateTime& now, const ScanGaps& gaps) {
  std::optional<Error> failure;
  {
    Status written = stream.write(exportHeader(now, finds.size(), gaps));
    finds.forEachInWalkOrder([&](const FindView& find) {
      if (written.ok()) written = stream.write(exportBlock(find));
    });
    if (!written.ok()) failure = written.takeError();
  }
  Status closed = stream.close();
  if (!failure && !closed.ok()) failure = closed.takeError();
  return failure;
}

std::string suggestedExportName(const platform::LocalDateTime& now) {
  return "long_paths_" + fourDigits(now.year) + twoDigits(now.month) + twoDigits(now.day) + "_" +
         twoDigits(now.hour) + twoDigits(now.minute) + twoDigits(now.second) + ".txt";
}

std::string exportHeader(const platform::LocalDateTime& now, std::size_t pathCount, const ScanGaps& gaps) {
  return "Long Path Items Export - " + fourDigits(now.year) + "-" + twoDigits(now.month) + "-" +
         twoDigits(now.day) + " " + twoDigits(now.hour) + ":" + twoDigits(now.minute) + ":" +
         twoDigits(now.second) + "\nTotal items: " + std::to_string(pathCount) + "\n" + reportGapLines(gaps) + "\n";
}

std::string exportBlock(const FindView& find) {
  std::string block;
  block.reserve(find.path.size() + find.lockError.size() + 96);
  block += "Path: ";
  block += find.path;
  block += "\n";
  appendFacts(block, find, "  ");
  block += "\n";
  return block;
}

std::string exportBlock(const PathItem& item) {
  return exportBlock(FindView{item.Path, item.Length, item.IsDir, item.Size, item.Locked, item.LockError});
}

}  // namespace tessvane::results

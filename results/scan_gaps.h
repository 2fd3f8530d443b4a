// What a scan did not see: the entries it could not read (a folder it could not list, whose contents
// it therefore never looked at) and whether the user stopped it. Every text that closes a scan, in the
// window and in the reports, says so rather than passing an incomplete scan off as a complete one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessvane::results {

struct UnreadEntry {
  std::string path;
  std::string error;  // the system's message, as the "⚠ Cannot access" line gives it
  bool isDirectory = true;

  friend bool operator==(const UnreadEntry&, const UnreadEntry&) = default;
};

struct ScanGaps {
  std::vector<UnreadEntry> unread;  // in the order the scan met them
  bool stopped = false;

  [[nodiscard]] bool complete() const { return unread.empty() && !stopped; }
  [[nodiscard]] std::size_t unreadFolders() const;
  friend bool operator==(const ScanGaps&, const ScanGaps&) = default;
};

// "1 item", "2 items": the noun with its count, plural wherever the count is not 1.
[[nodiscard]] std::string counted(std::size_t count, std::string_view singular, std::string_view plural);

// "⚠ Cannot access: PATH (error: ERROR)\n", as the scan logs an entry it cannot read.
[[nodiscard]] std::string cannotAccessLine(std::string_view path, std::string_view error);

// The closing lines of the window's scan texts for an incomplete scan, each ending in "\n": the
// "⚠ Cannot access" lines again (the final text replaces the log they were written to), how many
// folders could not be read and that their contents were not checked, and that a stopped scan covers
// only what it reached. Empty for a complete scan.
[[nodiscard]] std::string gapsNotice(const ScanGaps& gaps);
// "⚠ Scan incomplete: N folders could not be read; their contents were not checked.\n", or empty.
[[nodiscard]] std::string incompleteLine(const ScanGaps& gaps);
// The same without the line of the stop.
[[nodiscard]] std::string unreadNotice(const ScanGaps& gaps);

// The status line after a scan: "Ready" after a complete one, otherwise what is missing.
[[nodiscard]] std::string statusAfterScan(const ScanGaps& gaps);

// The lines the text report adds below its total for an incomplete scan ("Not read: ..." per entry),
// each ending in "\n". Empty for a complete scan, so that its report stays as it always was.
[[nodiscard]] std::string reportGapLines(const ScanGaps& gaps);

// How many unread entries were folders and how many were other entries, as one phrase:
// "2 folders", "1 folder and 1 other item", "3 items".
[[nodiscard]] std::string unreadPhrase(const ScanGaps& gaps);

}  // namespace tessvane::results

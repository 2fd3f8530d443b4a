/*
 * Puts into words what a scan missed, for the log, the window, the status line and the report. The
 * texts share two builders: unreadPhrase counts the unread entries, and unreadSentence adds what
 * that means for the folders' contents. Both expect at least one unread entry, so their callers
 * test for an empty list first. A stop is worded separately, since a scan can have both gaps.
 */
#include "results/scan_gaps.h"

#include <algorithm>

namespace tessvane::results {

std::size_t ScanGaps::unreadFolders() const {
  return static_cast<std::size_t>(std::count_if(unread.begin(), unread.end(), [](const UnreadEntry& entry) {
    return entry.isDirectory;
  }));
}

std::string counted(std::size_t count, std::string_view singular, std::string_view plural) {
  std::string text = std::to_string(count);
  text += ' ';
  text += count == 1 ? singular : plural;
  return text;
}

std::string cannotAccessLine(std::string_view path, std::string_view error) {
  std::string line = "⚠ Cannot access: ";
  line += path;
  line += " (error: ";
  line += error;
  line += ")\n";
  return line;
}

std::string unreadPhrase(const ScanGaps& gaps) {
  const std::size_t folders = gaps.unreadFolders();
  const std::size_t others = gaps.unread.size() - folders;
  // An empty list would also end up here and read "0 folders".
  if (others == 0) return counted(folders, "folder", "folders");
  if (folders == 0) return counted(others, "item", "items");
  return counted(folders, "folder", "folders") + " and " + counted(others, "other item", "other items");
}

namespace {

// "1 folder could not be read; its contents were not checked" and the like, without a full stop.
std::string unreadSentence(const ScanGaps& gaps) {
  const std::size_t folders = gaps.unreadFolders();
  const bool onlyFolders = folders == gaps.unread.size();
  std::string sentence = unreadPhrase(gaps) + " could not be read";
  if (folders == 0) return sentence;
  // Two folders and one other entry give "2 folders and 1 other item could not be read; the
  // folders' contents were not checked". The folders are named because "their" would take in the
  // other item too.
  if (!onlyFolders) return sentence + "; the folders' contents were not checked";
  return sentence + (folders == 1 ? "; its contents were not checked" : "; their contents were not checked");
}

}  // namespace

std::string incompleteLine(const ScanGaps& gaps) {
  return gaps.unread.empty() ? std::string() : "⚠ Scan incomplete: " + unreadSentence(gaps) + ".\n";
}

std::string unreadNotice(const ScanGaps& gaps) {
  std::string notice;
  for (const UnreadEntry& entry : gaps.unread) notice += cannotAccessLine(entry.path, entry.error);
  // incompleteLine is empty when nothing was unread, so a scan that was only stopped gets an empty
  // text here.
  return notice + incompleteLine(gaps);
}

std::string gapsNotice(const ScanGaps& gaps) {
  std::string notice = unreadNotice(gaps);
  if (gaps.stopped) notice += "⚠ Scan stopped by user: the results cover only what was scanned before Stop.\n";
  return notice;
}

std::string statusAfterScan(const ScanGaps& gaps) {
  if (gaps.complete()) return "Ready";
  // The scan is known to be incomplete at this point, so an empty list means that it was stopped.
  if (gaps.unread.empty()) return "Scan stopped: the results cover only what was scanned before Stop";
  const std::string unread = unreadPhrase(gaps) + " could not be read";
  if (gaps.stopped) return "Scan stopped; " + unread;
  return "Scan incomplete: " + unread;
}

std::string reportGapLines(const ScanGaps& gaps) {
  std::string lines;
  if (!gaps.unread.empty()) {
    lines += "Scan incomplete: " + unreadSentence(gaps) + "\n";
    for (const UnreadEntry& entry : gaps.unread) {
      lines += "  Not read: ";
      lines += entry.path;
      lines += " (error: ";
      lines += entry.error;
      lines += ")\n";
    }
  }
  if (gaps.stopped) lines += "Scan stopped by user: only what was scanned before Stop is listed\n";
  return lines;
}

}  // namespace tessvane::results

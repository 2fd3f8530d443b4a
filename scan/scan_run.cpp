#include "scan/scan_run.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "pathrules/format.h"
#include "pathrules/long_path.h"
#include "pathrules/windows_path.h"
#include "platform/error_text.h"
#include "results/find_store.h"
#include "scan/source_choice.h"

namespace tessvane::scan {
namespace {

constexpr std::int64_t kStatusEvery = 100;
constexpr std::size_t kFoundLineEvery = 25;

// The closing text of a scan without finds. Only a complete scan may say that every path is short.
std::string completionReport(std::chrono::nanoseconds elapsed, std::int64_t visited, const results::ScanGaps& gaps) {
  std::string report = "Scan completed in " + pathrules::formatElapsed(elapsed) + "\n\n";
  report += "Total items scanned: " + std::to_string(visited) + "\n";
  report += "Long-path items found: 0\n";
  if (visited > 0) {
    report += "Average rate: " + pathrules::formatFixed(pathrules::ratePerSecond(visited, elapsed), 0) +
              " items/sec\n\n";
  }
  if (gaps.stopped) report += "⚠ Scan stopped by user.\n\n";
  if (gaps.complete()) return report + "✓ No long-path items found. All paths are within the MAX_PATH limit.";
  if (!gaps.unread.empty()) report += results::unreadNotice(gaps) + "\n";
  report += gaps.stopped ? "No long-path items found in what was scanned before Stop. The results cover only that part "
                           "of the folder."
                         : "No long-path items found in what could be read.";
  return report;
}

class Visitor {
 public:
  Visitor(const ScanJob& job, ScanEvents& events)
      : job_(job),
        events_(events),
        makeAbsolute_([&fileSystem = job.fileSystem](std::string_view path) {
          return fileSystem.makeAbsolute(path);
        }) {}

  Status operator()(const platform::WalkEntry& entry) {
    if (first_) {
      // The root: the walk has opened it, and its attributes carry the identity of what it opened.
      first_ = false;
      if (entry.error() == nullptr && entry.isDirectory()) {
        if (const Result<platform::Attributes> root = entry.attributes(); root.ok()) rootIdentity_ = root->identity;
      } else if (entry.error() == nullptr) {
        // A root that is a link (checked as the folder it leads to) is listed but never entered: nothing
        // in it was looked at, which the closing texts must not pass off as a folder without long paths.
        if (const Result<platform::Attributes> root = entry.attributes(); root.ok() && root->isLink) {
          unread(entry.path(), Error{"a symbolic link or junction, which the scan does not enter"}, true);
        }
      }
    }
    if (const Error* error = entry.error()) {
      unread(entry.path(), *error, entry.isDirectory());
      return success();
    }
    // The attributes are read for finds only, most entries never need them. When they cannot be read
    // the entry is treated as if the walk had reported that error with it: logged, not counted. One
    // that somebody removed since its directory was listed is simply no longer there.
    const bool isLong = pathrules::isLongPath(entry.path(), entry.pathUtf16Length(), makeAbsolute_);
    std::optional<Result<platform::Attributes>> attributes;
    if (isLong) {
      attributes.emplace(entry.attributes());
      if (!attributes->ok() && platform::isNotFound(attributes->error().code)) return success();
      if (!attributes->ok()) {
        unread(entry.path(), attributes->error(), entry.isDirectory());
        return success();
      }
    }

    if (job_.stopRequested) {
      stopped_ = true;
      return Error{"stopped by user"};
    }
    ++visited_;
    if (visited_ % kStatusEvery == 0) {
      const double rate = pathrules::ratePerSecond(visited_, job_.clock.monotonicNow() - job_.startTime);
      events_.status("Scanned " + std::to_string(visited_) + " items (" + pathrules::formatFixed(rate, 0) +
                             " items/sec)...");
    }
    if (isLong) record(entry, attributes->value());
    return success();
  }

  [[nodiscard]] std::int64_t visited() const { return visited_; }
  [[nodiscard]] const platform::EntryIdentity& rootIdentity() const { return rootIdentity_; }
  [[nodiscard]] bool stopped() const { return stopped_; }
  [[nodiscard]] const pathrules::MakeAbsolute& makeAbsolute() const { return makeAbsolute_; }
  [[nodiscard]] results::ScanGaps takeGaps() { return std::move(gaps_); }

  // An entry the scan could not read: logged as it happens, and kept for the closing texts, which
  // replace the log.
  void unread(std::string_view path, const Error& error, bool isDirectory) {
    events_.log(results::cannotAccessLine(path, error.text));
    gaps_.unread.push_back(results::UnreadEntry{std::string(path), error.text, isDirectory});
  }

 private:
  // A find goes into the store straight from the walk's entry: the store's copy of the path is the only
  // one made, and a lock error the only other text, for the rare file that is locked.
  void record(const platform::WalkEntry& entry, const platform::Attributes& attributes) {
    results::FindView find{entry.path(), static_cast<std::int64_t>(entry.pathUtf16Length()), attributes.isDirectory,
                           attributes.size, false, {}, true, attributes.identity};
    std::string lockError;
    if (!find.isDirectory) {
      // Through the directory the walk has open (or already done by the walk's listing threads): the
      // same open as by the extended path, without resolving hundreds of characters of path again for
      // every file, or even spelling it out unless the probe fails.
      const Status probe = entry.probeRead([&] { return pathrules::toExtended(find.path, makeAbsolute_); });
      if (!probe.ok()) {
        lockError = probe.error().text;
        find.locked = true;
        find.lockError = lockError;
      }
    }
    const std::size_t finds = job_.finds.append(find);
    events_.found(find);
    if (finds % kFoundLineEvery == 0) {
      events_.log("✓ Found " + std::to_string(finds) + " long-path items so far...\n");
    }
  }

  const ScanJob& job_;
  ScanEvents& events_;
  pathrules::MakeAbsolute makeAbsolute_;
  std::int64_t visited_ = 0;
  bool stopped_ = false;
  bool first_ = true;
  platform::EntryIdentity rootIdentity_;
  results::ScanGaps gaps_;
};

// The user's Stop ends the walk even while it waits for a folder being listed. The entries the visitor
// will take for long, as far as the walk can tell them by length alone: their attributes and lock
// probes are then read on the walk's listing threads, ahead of the visitor. Below a relative root
// every entry is measured after it is made absolute, which the walk does not do.
platform::WalkOptions walkOptionsFor(const ScanJob& job, const pathrules::MakeAbsolute& makeAbsolute) {
  platform::WalkOptions options;
  options.stop = &job.stopRequested;
  const std::string_view root = job.root;
  if (!pathrules::isAbsoluteWindowsPath(root)) return options;
  // An extended or device root makes every entry below it long, whatever its length.
  options.lookAheadFromLength = pathrules::isLongPath(root, 0, makeAbsolute) ? 0 : pathrules::kMaxPath;
  return options;
}

// The volume's file table for the root, read and checked, where it can be; nothing where the walk must
// do it (no table, or anything in it inconsistent: the user hears no more than of the walk), or where
// the user stopped the scan while the table was read or checked (`stoppedOnTable`).
std::optional<TableScan> tableFor(const ScanJob& job, const pathrules::MakeAbsolute& makeAbsolute,
                                  ScanEvents& events, bool& stoppedOnTable) {
  if (job.tableVolumes == nullptr || !pathrules::isAbsoluteWindowsPath(job.root)) return std::nullopt;
  std::uint64_t lastPercent = 101;
  const auto progress = [&](std::uint64_t read, std::uint64_t total) {
    const std::uint64_t percent = total == 0 ? 100 : read * 100 / total;
    if (percent == lastPercent) return;
    lastPercent = percent;
    events.status("Reading the file table: " + std::to_string(percent) + "% (" + std::to_string(read) + " of " +
                  std::to_string(total) + " records)...");
  };
  // A small folder on a big volume is walked: the table costs in proportion to the volume.
  WalkedFolderCount folder(job.fileSystem, job.root, &job.stopRequested);
  const auto worthReading = [&](std::uint64_t records, bool wholeVolume) {
    return tableIsWorthReading(records, wholeVolume, folder, job.tableVolumes->worth());
  };
  Result<TableScan> table =
      TableScan::prepare(*job.tableVolumes, job.root, &job.stopRequested, progress, worthReading);
  if (!table.ok()) {
    stoppedOnTable = table.error().code == platform::win32_error::kCancelled;
    return std::nullopt;
  }
  // What the scan will list is first found in the folders themselves, as the table names it: a table
  // that names anything otherwise is not this scan's source.
  const auto lists = [&makeAbsolute](std::string_view path, std::size_t length) {
    return pathrules::isLongPath(path, length, makeAbsolute);
  };
  const auto checking = [&events](std::uint64_t checked) {
    events.status("Checking long-path items in their folders: " + std::to_string(checked) + "...");
  };
  if (Status confirmed = table->confirmListed(job.fileSystem, lists, &job.stopRequested, checking); !confirmed.ok()) {
    stoppedOnTable = confirmed.error().code == platform::win32_error::kCancelled;
    return std::nullopt;
  }
  return std::move(*table);
}

}  // namespace

void runScan(const ScanJob& job, ScanEvents& events) {
  Visitor visitor(job, events);
  ScanEnd end;
  Status walked = success();
  bool stoppedOnTable = false;
  if (std::optional<TableScan> table = tableFor(job, visitor.makeAbsolute(), events, stoppedOnTable)) {
    end.source = ScanSource::FileTable;
    walked = table->walk(job.fileSystem, std::ref(visitor), &job.stopRequested);
  } else if (stoppedOnTable) {
    end.source = ScanSource::FileTable;
  } else if (!job.stopRequested) {
    walked = job.fileSystem.walk(job.root, std::ref(visitor), walkOptionsFor(job, visitor.makeAbsolute()));
  }
  if (!walked.ok() && !visitor.stopped() && !job.stopRequested) {
    // The walk reports entry failures through the visitor; anything else it returns would otherwise
    // vanish and leave an incomplete scan looking complete.
    visitor.unread(job.root, walked.error(), true);
  }
  const auto elapsed = job.clock.monotonicNow() - job.startTime;
  end.visited = visitor.visited();
  end.rootIdentity = visitor.rootIdentity();
  end.gaps = visitor.takeGaps();
  end.gaps.stopped = job.stopRequested;
  if (job.finds.empty()) end.report = completionReport(elapsed, visitor.visited(), end.gaps);
  events.ended(std::move(end));
}

}  // namespace tessvane::scan

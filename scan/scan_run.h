// The scan's walk, on whatever thread calls it: the window runs it on its worker thread, a benchmark
// on its own. It knows nothing of a window: what it has to say goes to ScanEvents as it happens, and the
// finds go into the store, which guards itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "results/find_store.h"
#include "results/scan_gaps.h"
#include "scan/table_source.h"

namespace tessvane::scan {

// Where a scan's entries came from: the walk of the folders, or the volume's file table.
enum class ScanSource { Walk, FileTable };

// How a walk ended.
struct ScanEnd {
  // When nothing was found: the whole report that replaces the panel's text ("Scan completed in ...").
  // With finds the window writes the scan summary from the store instead.
  std::optional<std::string> report;
  // Entries the walk handed over and the scan took in (the count of the status line).
  std::int64_t visited = 0;
  // What the scan did not see: the entries it could not read, and whether the user stopped it.
  results::ScanGaps gaps;
  ScanSource source = ScanSource::Walk;
  // The folder the walk listed, as it opened it (from the file table: the root's record): the finds lie
  // in that folder, whatever the root's path leads to by the time they are deleted. Unknown when the
  // root could not be opened.
  platform::EntryIdentity rootIdentity;
};

// What a scan tells whoever shows it, called on the scan's thread in the order things happen. `ended`
// is the last call; nothing of the scan touches the store or the events after it returns.
class ScanEvents {
 public:
  virtual ~ScanEvents() = default;
  // The status line: "Scanned N items (R items/sec)...".
  virtual void status(std::string text) = 0;
  // One more piece of the results panel's log: an entry that could not be read, "✓ Found N ...".
  virtual void log(std::string text) = 0;
  virtual void ended(ScanEnd end) = 0;
  // A find, right after the store took it: for whoever writes finds out as they come instead of
  // reading them back from the store at the end. The view is valid during the call only.
  virtual void found(const results::FindView& /*find*/) {}
};

struct ScanJob {
  platform::FileSystem& fileSystem;
  const platform::Clock& clock;
  std::string root;
  std::chrono::nanoseconds startTime;  // clock's monotonic time at the start
  const std::atomic<bool>& stopRequested;
  results::FindStore& finds;  // cleared by the caller; the long paths are appended in walk order
  // Where the file table of the root's volume may be read instead of walking the folders; none: walk.
  TableVolumes* tableVolumes = nullptr;
};

// Walks job.root, collecting the long paths into job.finds, and reports to `events`.
void runScan(const ScanJob& job, ScanEvents& events);

}  // namespace tessvane::scan

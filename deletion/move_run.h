// Moving finds into a short folder instead of deleting them, and putting them back: the run on whatever
// thread runs it, its record, and the texts that report both. A move is a rename on the scanned root's
// volume, reached as a deletion reaches the find (platform's MovesWithin). The record is written ahead:
// the moves about to be made are on the disk before the first of them starts, so that a record read after
// a crash names every move that may have happened; which of them did is then told by identity.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deletion/deletion_run.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/result.h"

namespace tessvane::deletion {

// One move as a record line tells it.
struct MoveRecordLine {
  std::size_t item = 0;  // the find's place in its run: the line planning a move and the one saying it
                         // was made share it
  std::string from;      // the find's path, as listed
  std::string to;        // where it went: the destination and its new name
  std::string root;      // the scanned root it was reached from, as the scan was given it
  std::string relative;  // the names from the root down to it
  std::string name;      // its name in the destination
  std::string kind;      // "file", "folder" or "link"; planned: "folder" or "file" (a link among them)
  // Only planned: no line says the move was made (the run that wrote the record was cut off), so it may
  // or may not have happened.
  bool onlyPlanned = false;
  platform::EntryIdentity identity;      // of the moved entry
  platform::EntryIdentity rootIdentity;  // of the scanned root; unknown: not checked
};

enum class RecordStep { kPlanned, kMoved };

// The record's line for a move about to be made or made, its line break included.
[[nodiscard]] std::string recordLine(const MoveRecordLine& line, RecordStep step);
// The line that closes the record of a run that reached its end (stopped or not).
[[nodiscard]] std::string recordEndLine(std::size_t attempted);

// What a record holds: the moves it says were made, in the order they were made, and, when the run that
// wrote it did not reach its end, the moves it had planned and not yet said were made; and what could
// not be read.
struct MoveRecord {
  std::vector<MoveRecordLine> lines;
  std::vector<std::string> unreadable;  // texts naming the lines that were skipped, and why
  bool ended = false;
};
[[nodiscard]] MoveRecord parseRecord(std::string_view text);

// "tessvane-moves-YYYYMMDD_HHMMSS.jsonl"
[[nodiscard]] std::string recordName(const platform::LocalDateTime& now);

// `name` with " (n)" before its extension: "report (2).txt", "folder (3)". A name starting with its only
// dot has no extension.
[[nodiscard]] std::string numberedName(std::string_view name, std::size_t n);

// Opens the destination for a move of `work`, found below `root`, holding it from now on. Refused: a
// destination that is one of the finds to move or lies inside one (the move would put a folder into
// itself), one on another volume than the root, one that is not a folder.
[[nodiscard]] Result<std::unique_ptr<platform::FileSystem::MovesWithin>> openDestination(
    platform::FileSystem& fileSystem, std::string_view root, const platform::EntryIdentity& rootIdentity,
    std::string_view destination, const Work& work);

// One move run: what to move where, and, once it has run, what came of it.
struct MoveRun {
  std::string root;
  platform::EntryIdentity rootIdentity;
  std::string destination;  // as chosen
  std::shared_ptr<const Work> work = std::make_shared<PathList>(std::vector<std::string>{});
  // The destination, held since it was chosen (openDestination).
  std::unique_ptr<platform::FileSystem::MovesWithin> moves;

  std::size_t attempted = 0;
  std::size_t succeeded = 0;
  std::vector<std::string> failureLines;
  std::vector<bool> moved;  // by position in `work`: gone from where it was listed (itself or with a folder)
  bool stopped = false;
  std::string recordPath;                 // empty when no record could be made (then nothing moved)
  std::optional<Error> recordFailure;     // the record could not be made or written: the run stopped there
};

// Moves each find of run.work into the destination, each only once the record holds it, until the work
// is done, `stopRequested` is set (the find at hand is finished first) or the record cannot be written.
void carryOut(MoveRun& run, platform::FileSystem& fileSystem, const std::atomic<bool>& stopRequested,
              RunEvents& events, const platform::LocalDateTime& now);

[[nodiscard]] std::string openingText(const MoveRun& run);
[[nodiscard]] std::string summaryText(const MoveRun& run);
[[nodiscard]] Notice endNotice(const MoveRun& run);

// Putting back what a record says was moved.
struct RestoreRun {
  std::string recordPath;
  MoveRecord record;  // read by readRecord
  std::string destination;  // the record's folder

  std::size_t restored = 0;
  std::size_t absent = 0;  // nothing under its name in the destination any more: put back already, or gone
  std::size_t notMoved = 0;  // planned by a run that was cut off, and found not to have been moved
  std::vector<std::string> failureLines;
  bool stopped = false;
};

// Two lines of well under a kilobyte each a move: a record of over a million moves.
inline constexpr std::size_t kLargestRecord = std::size_t{2} << 30;

// Reads the record at `path` into a run; one larger than `largest` (a device that never ends, say) is
// refused rather than read into memory whole.
[[nodiscard]] Result<RestoreRun> readRecord(platform::FileSystem& fileSystem, std::string_view path,
                                            std::size_t largest = kLargestRecord);

// Puts every recorded move back, newest first: only an entry that is still the one moved, only to a
// place that is free, making the folders on the way that are missing; whatever cannot go back is
// reported and left where it is.
void carryOut(RestoreRun& run, platform::FileSystem& fileSystem, const std::atomic<bool>& stopRequested,
              RunEvents& events);

// The folders a restore puts entries back into (the scanned roots of its lines, each once), for the
// question: whoever could write the record chose them.
[[nodiscard]] std::string restoreTargets(const RestoreRun& run);
[[nodiscard]] std::string summaryText(const RestoreRun& run);
[[nodiscard]] Notice endNotice(const RestoreRun& run);

}  // namespace tessvane::deletion

// Moving finds into a short folder instead of deleting them, and putting them back: the run on whatever
// thread runs it, its record, and the texts that report both. A move is a rename on the scanned root's
// volume, reached as a deletion reaches the find (platform's MovesWithin). The record is written ahead:
// the moves about to be made are on the disk before the first of them starts, so that a record read after
// a crash names every move that may have happened; which of them did is then told by identity.
//
// A record lies in a folder that others may write, and a restore runs elevated: every line carries a
// seal (HMAC-SHA256 under the account's record key over the record's id, the line's number and the
// line), so that a restore acts only on lines this program wrote into this very record, in their order,
// unchanged. A record cut short by a crash still proves each whole line it has.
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
#include "platform/record_key.h"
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
  platform::EntryIdentity folder{};      // of the folder it was taken out of; unknown in a plan
  std::uint64_t stamp = 0;               // when the moved entry came to be (0: unknown, in a plan too)
  std::uint64_t folderStamp = 0;         // the same for `folder`
};

enum class RecordStep { kPlanned, kMoved };

// What a record's first line says of it: which run wrote it, and the folder its moves went to.
struct RecordHeader {
  std::string id;           // random, one a record: a line sealed for another record is not one of this
  std::string destination;  // as the system resolved the held destination when the run began
  platform::EntryIdentity destinationIdentity;
};

// The lines of a record before they are sealed ("{...}", no line break): the first, a move about to be
// made or made, and the one that closes the record of a run that reached its end (stopped or not).
[[nodiscard]] std::string recordHeaderLine(const RecordHeader& header);
[[nodiscard]] std::string recordLine(const MoveRecordLine& line, RecordStep step);
[[nodiscard]] std::string recordEndLine(std::size_t attempted);

// Seals the lines of one record in the order they are written to it.
class RecordSealer {
 public:
  RecordSealer(const platform::RecordKey& key, std::string id) : key_(key), id_(std::move(id)) {}
  // The line with its seal and its line break, as it goes into the record next.
  [[nodiscard]] Result<std::string> seal(std::string_view line);

 private:
  const platform::RecordKey& key_;
  std::string id_;
  std::size_t number_ = 0;
};

// A fresh record id: 128 random bits as hex.
[[nodiscard]] Result<std::string> newRecordId();

// What a record holds: the moves it says were made, in the order they were made, and, when the run that
// wrote it did not reach its end, the moves it had planned and not yet said were made; and what could
// not be read.
struct MoveRecord {
  RecordHeader header;
  std::vector<MoveRecordLine> lines;
  std::vector<std::string> unreadable;  // texts naming the lines that were skipped, and why
  bool ended = false;
};
// The record in `text`, each of whose lines must carry its seal under `key`: a record that does not
// (another program's, another account's or computer's, one changed since, a line taken from another
// record) is refused whole, with one text saying so.
[[nodiscard]] Result<MoveRecord> parseRecord(std::string_view text, const platform::RecordKey& key);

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
  std::string destination;  // as chosen; once the run begins, where the held destination is then
  std::shared_ptr<const Work> work = std::make_shared<PathList>(std::vector<std::string>{});
  // The destination, held since it was chosen (openDestination).
  std::unique_ptr<platform::FileSystem::MovesWithin> moves;
  // Seals the record; without it nothing is moved.
  std::shared_ptr<const platform::RecordKey> key;

  std::size_t attempted = 0;
  std::size_t succeeded = 0;
  std::vector<std::string> failureLines;
  std::vector<bool> moved;  // by position in `work`: gone from where it was listed (itself or with a folder)
  bool stopped = false;
  std::string recordPath;                 // empty when no record could be made (then nothing moved)
  std::string indexPath;                  // the record's plain-text list of what moved, where one was written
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
  std::string recordPath;   // the record, in its folder as the system resolves the held folder
  MoveRecord record;        // read by openRecord
  std::string destination;  // the record's folder, as the system resolves the held folder

  // The record's folder, held from the reading of the record to the end of the run: every entry is
  // taken out of it, never out of whatever its path leads to later.
  std::unique_ptr<platform::FileSystem::HeldFolder> folder;
  // The way to each scanned root the lines name, opened from its volume before anything is asked.
  struct Root {
    std::string path;  // as the record names it
    platform::EntryIdentity identity;
    std::string shown;  // as the system resolves the opened root; the record's path where it cannot
    Result<std::unique_ptr<platform::FileSystem::MovesWithin>> moves = Error{};
  };
  std::vector<Root> roots;

  std::size_t restored = 0;
  std::size_t alreadyBack = 0;  // not in the destination, but back in its place already
  std::size_t absent = 0;  // nothing under its name in the destination any more, nor back in its place
  std::size_t notMoved = 0;  // planned by a run that was cut off, and found not to have been moved
  std::vector<std::string> failureLines;
  bool stopped = false;

  // Where a line's entry is now and where it goes back to, as the held folder and its root resolve.
  [[nodiscard]] std::string shownFrom(const MoveRecordLine& line) const;
  [[nodiscard]] std::string shownTo(const MoveRecordLine& line) const;
};

// Two lines of well under a kilobyte each a move: a record of over a million moves.
inline constexpr std::size_t kLargestRecord = std::size_t{2} << 30;

// Opens the folder of the record at `path` from its volume, without following links, and holds it; reads
// the record through it (a plain file no larger than `largest`, told before reading), checks every seal
// under `key`, and opens the way to each scanned root its lines name, from the volume and checked to be
// the folder the record names. Everything a restore asks about and then does is settled here.
[[nodiscard]] Result<RestoreRun> openRecord(platform::FileSystem& fileSystem, std::string_view path,
                                            const platform::RecordKey& key, std::size_t largest = kLargestRecord);

// Puts every recorded move back, newest first: only an entry that is still the one moved, only to a
// place that is free, making the folders on the way that are missing; whatever cannot go back is
// reported and left where it is.
void carryOut(RestoreRun& run, platform::FileSystem& fileSystem, const std::atomic<bool>& stopRequested,
              RunEvents& events);

// The folders a restore puts entries back into (the scanned roots of its lines, each once, as resolved
// from their handles), for the question.
[[nodiscard]] std::string restoreTargets(const RestoreRun& run);
[[nodiscard]] std::string summaryText(const RestoreRun& run);
[[nodiscard]] Notice endNotice(const RestoreRun& run);

}  // namespace tessvane::deletion

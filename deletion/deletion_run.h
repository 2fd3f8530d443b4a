// A batch deletion ("Delete Selected", "Delete All") on whatever thread runs it, and the texts that
// report it; the check before "Delete File". Nothing here knows of a window: a run reports to RunEvents
// as it goes and leaves its outcome in the Run.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"
#include "platform/result.h"

namespace tessvane::deletion {

enum class Batch { Selected, All };

// One batch deletion: what to delete, and, once it has run, what came of it.
struct Run {
  Batch batch = Batch::All;
  std::string root;               // the scan's root, as the finds were walked from it
  platform::FolderIdentity rootIdentity;  // the folder it led to at the scan; unknown: not checked
  std::vector<std::string> work;  // the finds, in the order they are deleted

  std::size_t attempted = 0;
  std::size_t succeeded = 0;
  std::vector<std::string> failureLines;
  std::unordered_set<std::string_view> deleted;  // views of `work`
  bool stopped = false;                          // ended by Stop before the work was done
};

// What a run tells whoever shows it, on the run's thread: the status line ("Deleting i of N...") and,
// when there is one, a line for the results panel's log.
class RunEvents {
 public:
  virtual ~RunEvents() = default;
  virtual void progress(std::string status, std::string_view log) = 0;
};

// Removes each find of run.work from run.root, reporting as it goes, until the work is done or
// `stopRequested` is set (the entry at hand is finished first).
void carryOut(Run& run, platform::FileSystem& fileSystem, const std::atomic<bool>& stopRequested,
              RunEvents& events);

// The panel's first text for a run of `count` finds: "Deleting all N items..." and so on.
[[nodiscard]] std::string openingText(Batch batch, std::size_t count);
// The panel's last addition when the run has ended: the stop line, counts and failures.
[[nodiscard]] std::string summaryText(const Run& run);

struct Notice {
  std::string title;
  std::string message;
};
// The dialog that closes a run.
[[nodiscard]] Notice endNotice(const Run& run);

// Why the entry at `target` ("Delete File") cannot be reached, if it cannot. A long path is looked at
// through its extended form as well: Windows refuses the plain form beyond MAX_PATH, and such files are
// the very ones that button is for.
[[nodiscard]] std::optional<Error> unreachable(platform::FileSystem& fileSystem, const std::string& target);

}  // namespace tessvane::deletion

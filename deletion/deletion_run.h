// A batch deletion ("Delete Selected", "Delete All") on whatever thread runs it, and the texts that
// report it; the check before "Delete File". Nothing here knows of a window: a run reports to RunEvents
// as it goes and leaves its outcome in the Run.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/result.h"
#include "results/find_store.h"

namespace tessvane::deletion {

enum class Batch { Selected, All };

// The finds a run deletes, in the order it deletes them. The run reads each path on its own thread as it
// reaches the find, so that what is to be deleted need not be copied before it starts.
class Work {
 public:
  virtual ~Work() = default;
  [[nodiscard]] virtual std::size_t size() const = 0;
  // The path of the find at `position` (< size()), valid while the work is.
  [[nodiscard]] virtual std::string_view path(std::size_t position) const = 0;
  // What the scan saw of the find at `position`, which the removal makes sure it still meets. Paths
  // that did not come from a scan have nothing to compare with.
  [[nodiscard]] virtual platform::ExpectedEntry expected(std::size_t /*position*/) const { return {}; }
};

// Work of paths it holds itself.
class PathList final : public Work {
 public:
  explicit PathList(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  [[nodiscard]] std::size_t size() const override { return paths_.size(); }
  [[nodiscard]] std::string_view path(std::size_t position) const override { return paths_[position]; }

 private:
  std::vector<std::string> paths_;
};

// Work of finds picked from the store (FindStore::pick), read from it as the run goes: only their ids
// were copied. The store must outlive the work.
class PickedFinds final : public Work {
 public:
  PickedFinds(const results::FindStore& store, results::Rows picked) : store_(store), picked_(std::move(picked)) {}
  [[nodiscard]] std::size_t size() const override { return picked_.size(); }
  [[nodiscard]] std::string_view path(std::size_t position) const override { return store_.path(picked_, position); }
  [[nodiscard]] platform::ExpectedEntry expected(std::size_t position) const override {
    const results::FindView find = store_.find(picked_, position);
    return platform::ExpectedEntry{find.identity, find.isDirectory, true};
  }
  [[nodiscard]] const results::Rows& rows() const { return picked_; }

 private:
  const results::FindStore& store_;
  results::Rows picked_;
};

// One batch deletion: what to delete, and, once it has run, what came of it.
struct Run {
  Batch batch = Batch::All;
  std::string root;               // the scan's root, as the finds were walked from it
  platform::EntryIdentity rootIdentity;  // the folder the scan's walk listed; unknown: not checked
  std::shared_ptr<const Work> work = std::make_shared<PathList>(std::vector<std::string>{});

  std::size_t attempted = 0;
  std::size_t succeeded = 0;
  std::vector<std::string> failureLines;
  std::vector<bool> deleted;  // by position in `work`, once the run has begun
  bool stopped = false;       // ended by Stop before the work was done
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

// The entry at `target` ("Delete File") as it is when the question is asked, or why it cannot be
// reached. A long path is looked at through its extended form as well: Windows refuses the plain form
// beyond MAX_PATH, and such files are the very ones that button is for.
[[nodiscard]] Result<platform::Attributes> lookAtTarget(platform::FileSystem& fileSystem, const std::string& target);

// Removes `target` as "Delete File" does (pathrules::removePath), but only while it is the entry
// `confirmed` describes, what lookAtTarget saw when the user was asked: a folder full of files put in
// place of the chosen file meanwhile is refused and left alone.
[[nodiscard]] Status removeConfirmed(platform::FileSystem& fileSystem, const std::string& target,
                                     const platform::Attributes& confirmed);

}  // namespace tessvane::deletion

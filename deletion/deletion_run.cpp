/*
 * Carries out a batch deletion find by find and turns its outcome into the texts shown before,
 * during and after it. carryOut fills the counters, flags and failure lines of a Run, and
 * summaryText and endNotice only read them, so both are meant for a Run that carryOut has finished
 * with. The last two functions serve a single deletion: the attributes lookAtTarget returns are
 * handed to removeConfirmed, which ties the removal to the entry seen then.
 */
#include "deletion/deletion_run.h"

#include <utility>

#include "deletion/run_text.h"
#include "pathrules/long_path.h"
#include "pathrules/remove_path.h"

namespace tessvane::deletion {
namespace {

std::string progressText(std::size_t position, std::size_t count) {
  return "Deleting " + std::to_string(position) + " of " + std::to_string(count) + "...";
}

}  // namespace

// Counters and failure lines are added to, never reset, so each pass needs a fresh Run. A failed
// removal is noted and the loop goes on; attempted stays equal to succeeded plus the number of
// failure lines.
void carryOut(Run& run, platform::FileSystem& fileSystem, const std::atomic<bool>& stopRequested,
              RunEvents& events) {
  const Work& work = *run.work;
  const std::size_t count = work.size();
  // Sized before the first stop check, so even a run stopped at once has a false flag for every
  // position.
  run.deleted.assign(count, false);
  std::string line;
  // One remover for the whole run: it keeps the folders of one find's way open for the next, and closes
  // them when the run ends, stopped or not.
  pathrules::FoundRemover remover(run.root, fileSystem, run.rootIdentity);
  for (std::size_t i = 0; i < count; ++i) {
    // Checked before the find is counted: a stop noticed at i = 3 leaves attempted at 3.
    if (stopRequested) {
      run.stopped = true;
      break;
    }
    const std::string_view path = work.path(i);
    events.progress(progressText(i + 1, count), {});
    const Status removed = remover.remove(path, work.expected(i));
    ++run.attempted;
    line.clear();
    if (!removed.ok()) {
      run.failureLines.push_back(failureLine(path, removed.error()));
      // Only an All run logs failures as they happen; a Selected run leaves them to the summary.
      if (run.batch == Batch::All) {
        line = "✗ Failed: ";
        line += path;
        line += " (Error: " + removed.error().text + ")\n";
      }
    } else {
      run.deleted[i] = true;
      ++run.succeeded;
      if (run.batch == Batch::Selected) {
        line = "✓ Deleted: ";
        line += path;
        line += "\n";
      }
      // Counts successes, not positions: 25 successes log a line at 10 and at 20, however many
      // failures lie between.
      if (run.batch == Batch::All && run.succeeded % 10 == 0) {
        line = "✓ Deleted " + std::to_string(run.succeeded) + " items...\n";
      }
    }
    if (!line.empty()) events.progress(progressText(i + 1, count), line);
  }
}

std::string openingText(Batch batch, std::size_t count) {
  return batch == Batch::All ? "Deleting all " + std::to_string(count) + " items...\n\n"
                             : "Deleting " + std::to_string(count) + " selected items...\n\n";
}

std::string summaryText(const Run& run) {
  const std::size_t failed = run.failureLines.size();
  std::string summary;
  if (run.stopped) summary += "⚠ Deletion stopped by user.\n";
  summary += "\n\n=== Deletion Summary ===\n";
  // Finds attempted, not finds listed: a run stopped after 3 of 10 reports 3.
  if (run.batch == Batch::All) summary += "Total items: " + std::to_string(run.attempted) + "\n";
  summary += "Succeeded: " + std::to_string(run.succeeded) + "\nFailed: " + std::to_string(failed) + "\n\n";
  if (failed > 0) {
    summary += "Failed items:\n" + joinLines(run.failureLines);
  } else if (run.batch == Batch::All && !run.stopped) {
    // Stopped, the run did not get to every find: those it left are still there and still listed.
    summary += "✓ All items successfully deleted!";
  }
  return summary;
}

Notice endNotice(const Run& run) {
  const std::size_t failed = run.failureLines.size();
  // Stopped, the run did not get to every find: it must not read as a finished one.
  if (run.stopped) {
    return {"Deletion Stopped", "Stopped after " + std::to_string(run.attempted) + " of " +
                                    std::to_string(run.work->size()) + " item(s).\nDeleted: " +
                                    std::to_string(run.succeeded) + "\nFailed: " + std::to_string(failed) +
                                    (failed > 0 ? "\n\nSee results panel for details." : "")};
  }
  if (failed > 0) {
    return {"Completed With Errors", "Deleted: " + std::to_string(run.succeeded) + "\nFailed: " +
                                         std::to_string(failed) + "\n\nSee results panel for details."};
  }
  // Reached only with no stop and no failure, so the batch kind changes nothing but the wording of
  // success.
  if (run.batch == Batch::Selected) {
    return {"Success", "Successfully deleted " + std::to_string(run.succeeded) + " item(s)."};
  }
  return {"Success", "All " + std::to_string(run.succeeded) + " item(s) deleted successfully!"};
}

Result<platform::Attributes> lookAtTarget(platform::FileSystem& fileSystem, const std::string& target) {
  auto plain = fileSystem.attributes(target, platform::LinkPolicy::NoFollowFinal);
  if (plain.ok()) return plain;
  const pathrules::MakeAbsolute makeAbsolute = [&fileSystem](std::string_view path) {
    return fileSystem.makeAbsolute(path);
  };
  // A short path keeps its first error; for a long one the answer of the second look, good or bad,
  // is what the caller gets.
  if (!pathrules::isLongPath(target, makeAbsolute)) return plain;
  return fileSystem.attributes(pathrules::toExtended(target, makeAbsolute), platform::LinkPolicy::NoFollowFinal);
}

Status removeConfirmed(platform::FileSystem& fileSystem, const std::string& target,
                       const platform::Attributes& confirmed) {
  // Where the look gave no identity the removal goes by path, as it always has.
  if (!confirmed.identity.known()) return pathrules::removePath(target, fileSystem);
  const pathrules::MakeAbsolute makeAbsolute = [&fileSystem](std::string_view path) {
    return fileSystem.makeAbsolute(path);
  };
  // If the path is not long and cannot be made absolute, it is passed on as given.
  std::string spelled = target;
  if (pathrules::isLongPath(target, makeAbsolute)) {
    spelled = pathrules::toExtended(target, makeAbsolute);
  } else if (auto absolute = fileSystem.makeAbsolute(target); absolute.ok()) {
    spelled = std::move(*absolute);
  }
  // The expected identity and kind travel with the removal call, so no separate look is made here
  // beforehand.
  return fileSystem.removeListedEntry(
      spelled, platform::ExpectedEntry{confirmed.identity, confirmed.isDirectory, /*checked=*/true});
}

}  // namespace tessvane::deletion

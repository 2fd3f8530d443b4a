// The commands of tessvane-cli over the services the program is given: the file system, the clock,
// whether it runs as administrator, the stop flag Ctrl+C sets, standard output and error, and what is
// known of the terminal. main.cpp brings the real ones; the tests bring an in-memory file system and
// streams that keep what is written.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/record_key.h"

namespace tessvane::scan {
class TableVolumes;
}

namespace tessvane::cli {

namespace exit_code {
inline constexpr int kDone = 0;      // scan: nothing found; delete: every find deleted
inline constexpr int kFinds = 1;     // scan: finds listed; delete: failures
inline constexpr int kRefused = 2;   // usage, a root that cannot be scanned, output, refused deletion
inline constexpr int kIncomplete = 3;  // scan: some folders could not be read, so the finds may be missing some
inline constexpr int kStopped = 130;  // Ctrl+C, as a shell reports a process ended by SIGINT
}  // namespace exit_code

struct Services {
  platform::FileSystem& fileSystem;
  const platform::Clock& clock;
  bool isAdmin = false;
  // Set by Ctrl+C, read by the scan and the deletion between entries.
  std::atomic<bool>& stopRequested;
  platform::OutputStream& out;
  platform::OutputStream& err;
  bool stdinIsTerminal = false;
  bool stderrIsTerminal = false;
  // A line typed on standard input, without its line end; none at the end of the input or when the
  // read was interrupted.
  std::function<std::optional<std::string>()> readLine;
  // The path the file system takes for a path given on the command line (on Linux a host path "/x"
  // becomes "Z:\x"), or why it names no path the program can take; none means as given.
  std::function<Result<std::string>(std::string_view)> pathArgument;
  // Where a scan may read a volume's file table (none: it always walks).
  scan::TableVolumes* tableVolumes = nullptr;
  // The key that seals move records and proves them on restore; none: nothing can be moved or restored.
  std::function<Result<platform::RecordKey>()> recordKey = nullptr;
};

// Runs the command line (without the program's name) and returns the process's exit code.
[[nodiscard]] int runCommandLine(const std::vector<std::string>& arguments, Services& services);
[[nodiscard]] int runScanCommand(const ScanCommand& command, Services& services);
[[nodiscard]] int runDeleteCommand(const DeleteCommand& command, Services& services);
[[nodiscard]] int runMoveCommand(const MoveCommand& command, Services& services);
[[nodiscard]] int runRestoreCommand(const RestoreCommand& command, Services& services);

// The question asked on a terminal before anything is deleted.
[[nodiscard]] std::string confirmationQuestion(std::size_t count);
// The same before anything is moved.
[[nodiscard]] std::string moveQuestion(std::size_t count, std::string_view destination);

}  // namespace tessvane::cli

#include "cli/commands.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "cli/formats.h"
#include "cli/streams.h"
#include "deletion/deletion_run.h"
#include "deletion/move_run.h"
#include "platform/text.h"
#include "results/find_store.h"
#include "results/unicode_text.h"
#include "scan/scan_run.h"

namespace tessvane::cli {
namespace {

constexpr std::chrono::milliseconds kProgressInterval{250};

void say(platform::OutputStream& stream, std::string_view text) {
  // Nothing more useful can be done when standard error itself cannot be written.
  static_cast<void>(stream.write(text));
}

// One line on standard error rewritten in place, shown only on a terminal and not more than a few
// times a second: drawing it for every hundred entries would cost more than the scan on a fast disk.
class ProgressLine {
 public:
  ProgressLine(platform::OutputStream& err, const platform::Clock& clock, bool shown)
      : err_(err), clock_(clock), shown_(shown) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { clear(); }

  void update(std::string_view text) {
    if (!shown_) return;
    const auto now = clock_.monotonicNow();
    if (drawn_ && now - lastDrawn_ < kProgressInterval) return;
    lastDrawn_ = now;
    std::string line = "\r";
    line += text;
    // As wide as the last line at least, or the end of that one would show behind this one.
    if (text.size() < width_) line.append(width_ - text.size(), ' ');
    width_ = text.size();
    drawn_ = true;
    say(err_, line);
  }

  // Takes the line away, so that a message starts on an empty line.
  void clear() {
    if (!drawn_) return;
    say(err_, "\r" + std::string(width_, ' ') + "\r");
    drawn_ = false;
    width_ = 0;
  }

  void message(std::string_view text) {
    clear();
    say(err_, text);
  }

 private:
  platform::OutputStream& err_;
  const platform::Clock& clock_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::nanoseconds lastDrawn_{0};
  std::size_t width_ = 0;
};

// What the scan reports: unreadable entries as the window logs them, the progress line, and each find
// to the report writer as it comes.
class CommandScanEvents final : public scan::ScanEvents {
 public:
  CommandScanEvents(ProgressLine& progress, ReportWriter* writer) : progress_(progress), writer_(writer) {}

  void status(std::string text) override {
    // "Scanned N items (R items/sec)..." with the finds so far.
    constexpr std::string_view kEllipsis = "...";
    if (text.ends_with(kEllipsis)) text.resize(text.size() - kEllipsis.size());
    text += ", " + std::to_string(finds_) + " found";
    progress_.update(text);
  }

  void log(std::string text) override {
    // The window's log also counts finds every now and then; the progress line does that here. What is
    // left are the entries that could not be read.
    if (text.starts_with("⚠")) progress_.message(text);
  }

  void found(const results::FindView& find) override {
    ++finds_;
    if (writer_ != nullptr && written_.ok()) written_ = writer_->find(find);
  }

  void ended(scan::ScanEnd end) override {
    visited_ = end.visited;
    source_ = end.source;
    rootIdentity_ = end.rootIdentity;
    gaps_ = std::move(end.gaps);
  }

  [[nodiscard]] std::int64_t visited() const { return visited_; }
  [[nodiscard]] scan::ScanSource source() const { return source_; }
  [[nodiscard]] const platform::EntryIdentity& rootIdentity() const { return rootIdentity_; }
  [[nodiscard]] Status& written() { return written_; }
  [[nodiscard]] const results::ScanGaps& gaps() const { return gaps_; }

 private:
  ProgressLine& progress_;
  ReportWriter* writer_;
  std::size_t finds_ = 0;
  std::int64_t visited_ = 0;
  scan::ScanSource source_ = scan::ScanSource::Walk;
  platform::EntryIdentity rootIdentity_;
  results::ScanGaps gaps_;
  Status written_;
};

class CommandRunEvents final : public deletion::RunEvents {
 public:
  explicit CommandRunEvents(ProgressLine& progress) : progress_(progress) {}
  void progress(std::string status, std::string_view /*log*/) override { progress_.update(status); }

 private:
  ProgressLine& progress_;
};

Result<std::string> pathOf(const Services& services, std::string_view argument) {
  if (services.pathArgument) return services.pathArgument(argument);
  return std::string(argument);
}

// The window's checks before "Scan Folder" starts, with its messages: the folder to scan, or nothing
// when it cannot be scanned (the reason is on standard error).
// Unlike the window's, the argument is taken exactly as given: a name may end in white space (a no-break
// or ideographic space is a valid ending even for Win32), and trimming it would scan, and delete, the
// neighbour without it.
std::optional<std::string> checkedRoot(Services& services, std::string_view argument) {
  if (argument.empty()) {
    say(services.err, "Missing Folder: Please choose a folder first.\n");
    return std::nullopt;
  }
  Result<std::string> named = pathOf(services, argument);
  if (!named.ok()) {
    say(services.err, "Error: cannot access folder: " + named.error().text + "\n");
    return std::nullopt;
  }
  std::string root = std::move(named.value());
  // The window's folder picker always gives a full path. The finds' paths, and their lengths, are the
  // walk's, which starts from the root as given: from a relative root they would be only the tail of
  // each real path.
  if (auto absolute = services.fileSystem.makeAbsolute(root); absolute.ok()) root = std::move(absolute.value());
  auto attributes = services.fileSystem.attributes(root, platform::LinkPolicy::Follow);
  if (!attributes.ok()) {
    say(services.err, "Error: cannot access folder: " + attributes.error().text + "\n");
    return std::nullopt;
  }
  if (!attributes->isDirectory) {
    say(services.err, "Invalid Folder: That path is not a directory.\n");
    return std::nullopt;
  }
  return root;
}

struct ScanDone {
  scan::ScanSource source = scan::ScanSource::Walk;
  std::int64_t visited = 0;
  std::chrono::nanoseconds elapsed{0};
  bool stopped = false;
};

ScanDone scanInto(Services& services, const std::string& root, bool walkOnly, results::FindStore& finds,
                  CommandScanEvents& events) {
  const auto start = services.clock.monotonicNow();
  scan::runScan(scan::ScanJob{services.fileSystem, services.clock, root, start, services.stopRequested, finds,
                              walkOnly ? nullptr : services.tableVolumes},
                events);
  ScanDone done;
  done.source = events.source();
  done.visited = events.visited();
  done.elapsed = services.clock.monotonicNow() - start;
  done.stopped = services.stopRequested.load();
  return done;
}

std::string_view sourceName(scan::ScanSource source) {
  return source == scan::ScanSource::FileTable ? "mft" : "walk";
}

std::string sourceLine(scan::ScanSource source) {
  return source == scan::ScanSource::FileTable ? "Source: mft (the volume's file table was read)\n"
                                               : "Source: walk (folder by folder)\n";
}

bool isYes(std::string_view answer) {
  const std::string lowered = results::toLowerCase(results::trimWhiteSpace(answer));
  return lowered == "y" || lowered == "yes";
}

}  // namespace

std::string confirmationQuestion(std::size_t count) {
  return "Delete " + std::to_string(count) + " item(s)? This action cannot be undone! [y/N] ";
}

int runScanCommand(const ScanCommand& command, Services& services) {
  const auto root = checkedRoot(services, command.root);
  if (!root) return exit_code::kRefused;

  std::unique_ptr<platform::OutputStream> stream;
  if (command.output) {
    Result<std::string> output = pathOf(services, *command.output);
    auto created = output.ok() ? services.fileSystem.createForWriting(*output)
                               : Result<std::unique_ptr<platform::OutputStream>>(output.error());
    if (!created.ok()) {
      say(services.err, "Error: cannot write the report: " + created.error().text + "\n");
      return exit_code::kRefused;
    }
    stream = std::make_unique<ThreadedStream>(std::move(created.value()));
  } else {
    stream = std::make_unique<BufferedStream>(services.out);
  }
  const auto writer = makeReportWriter(command.format, *stream);

  results::FindStore finds;
  ProgressLine progress(services.err, services.clock, services.stderrIsTerminal && !command.quiet);
  CommandScanEvents events(progress, writer.get());
  events.written() = writer->begin(*root);
  const ScanDone done = scanInto(services, *root, command.walk, finds, events);
  progress.clear();
  if (!command.quiet && command.format != Format::Json) say(services.err, sourceLine(done.source));

  ScanOutcome outcome;
  outcome.source = sourceName(done.source);
  outcome.scanned = done.visited;
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(done.elapsed);
  outcome.stopped = done.stopped;
  outcome.gaps = &events.gaps();
  Status ended = writer->end(finds, outcome, services.clock.localNow());
  Status& written = events.written();
  if (written.ok()) written = std::move(ended);
  if (!written.ok()) {
    say(services.err, "Error: cannot write the report: " + written.error().text + "\n");
    return exit_code::kRefused;
  }
  // Whatever the format, standard error says what the scan did not see (the "⚠ Cannot access" lines
  // named each entry as it came), so that a csv report, which has no room for it, is not taken for all.
  say(services.err, results::incompleteLine(events.gaps()));
  if (done.stopped) {
    say(services.err, "⚠ Scan stopped by user.\n");
    return exit_code::kStopped;
  }
  // Not even the root was taken in: it could not be listed (the reason is on standard error already),
  // and "nothing found" would be a lie.
  if (done.visited == 0) return exit_code::kRefused;
  if (!events.gaps().unread.empty()) return exit_code::kIncomplete;
  return finds.empty() ? exit_code::kDone : exit_code::kFinds;
}

namespace {

// What delete and move say where they differ: the verb, and the question.
struct RunWords {
  std::string_view gerund;   // "Deleting"
  std::string_view past;     // "deleted"
  std::string_view present;  // "delete"
};
constexpr RunWords kDeleteWords{"Deleting", "deleted", "delete"};
constexpr RunWords kMoveWords{"Moving", "moved", "move"};

// The finds a delete or move acts on, picked from the scan's store, which they keep alive.
struct Picked {
  std::unique_ptr<results::FindStore> finds = std::make_unique<results::FindStore>();
  std::shared_ptr<deletion::PickedFinds> work;
  std::string root;
  platform::EntryIdentity rootIdentity;
};

// The refusals, the scan and the filter delete and move share: the finds to act on, or the exit code.
std::variant<Picked, int> scanAndPick(const RunWords& words, std::string_view rootArgument, std::string_view filter,
                                      bool dryRun, bool yes, bool walk, bool quiet, Services& services,
                                      ProgressLine& progress) {
  // Refused before the scan, which may take long, rather than after it.
  if (!dryRun && !services.isAdmin) {
    say(services.err, std::string(words.gerund) +
                          " needs administrator rights (root on Linux): run tessvane-cli as administrator, or use "
                          "--dry-run to see what would be " + std::string(words.past) + ".\n");
    return exit_code::kRefused;
  }
  if (!dryRun && !yes && !services.stdinIsTerminal) {
    say(services.err, "Nothing " + std::string(words.past) +
                          ": there is no terminal to ask for confirmation. Add --yes to " +
                          std::string(words.present) + " without asking.\n");
    return exit_code::kRefused;
  }
  const auto root = checkedRoot(services, std::string(rootArgument));
  if (!root) return exit_code::kRefused;

  Picked picked;
  CommandScanEvents events(progress, nullptr);
  const ScanDone done = scanInto(services, *root, walk, *picked.finds, events);
  progress.clear();
  if (!quiet) say(services.err, sourceLine(done.source));
  if (done.stopped) {
    say(services.err, "⚠ Scan stopped by user. Nothing was " + std::string(words.past) + ".\n");
    return exit_code::kStopped;
  }
  if (done.visited == 0) return exit_code::kRefused;

  // As "Delete All" after the scan: the finds in the list's order, here those the filter shows. The
  // filter is taken exactly as given, unlike the window's field: a script's argument means what it
  // says, and "report " must not take the neighbour "report" along.
  results::FindStore& finds = *picked.finds;
  finds.sortForDisplay();
  results::Rows rows;
  finds.match(results::toLowerCase(filter), rows);
  std::vector<results::FindStore::Id> ids;
  ids.reserve(rows.size());
  for (std::size_t row = 0; row < rows.size(); ++row) ids.push_back(rows.id(row));
  picked.root = *root;
  // The folder the walk listed: between the scan and the run (the question, at least) a folder above
  // the root may be replaced by a link to a copy of the tree elsewhere, which must not be touched.
  picked.rootIdentity = events.rootIdentity();
  picked.work = std::make_shared<deletion::PickedFinds>(finds, finds.pick(rows, ids));
  if (picked.work->size() == 0) {
    say(services.out, finds.empty() ? "No long-path items found. Nothing to " + std::string(words.present) + ".\n"
                                     : "No long-path item matches the filter. Nothing to " +
                                           std::string(words.present) + ".\n");
    return exit_code::kDone;
  }
  return picked;
}

// --dry-run's list: a heading and one path a line.
int listWork(Services& services, const std::string& heading, const deletion::Work& work) {
  BufferedStream out(services.out);
  Status written = out.write(heading);
  std::string line;
  for (std::size_t i = 0; i < work.size() && written.ok(); ++i) {
    line.assign(work.path(i));
    line += '\n';
    written = out.write(line);
  }
  if (written.ok()) written = out.close();
  if (!written.ok()) {
    say(services.err, "Error: " + written.error().text + "\n");
    return exit_code::kRefused;
  }
  return exit_code::kFinds;
}

// The question on a terminal; the exit code when the answer is anything but yes.
std::optional<int> refusedByAnswer(const RunWords& words, const std::string& question, Services& services) {
  say(services.err, question);
  const std::optional<std::string> answer = services.readLine ? services.readLine() : std::nullopt;
  if (services.stopRequested) {
    say(services.err, "\nNothing was " + std::string(words.past) + ".\n");
    return exit_code::kStopped;
  }
  if (!answer || !isYes(*answer)) {
    say(services.err, (answer ? "" : "\n") + std::string("Nothing was ") + std::string(words.past) + ".\n");
    return exit_code::kRefused;
  }
  return std::nullopt;
}

// Every line of a move's or a restore's log goes to standard output: where each entry went is what the
// user will look for.
class CommandLogEvents final : public deletion::RunEvents {
 public:
  CommandLogEvents(ProgressLine& progress, platform::OutputStream& out) : progress_(progress), out_(out) {}
  void progress(std::string status, std::string_view log) override {
    if (!log.empty()) {
      progress_.clear();
      say(out_, std::string(log));
    }
    progress_.update(status);
  }

 private:
  ProgressLine& progress_;
  platform::OutputStream& out_;
};

}  // namespace

int runDeleteCommand(const DeleteCommand& command, Services& services) {
  ProgressLine progress(services.err, services.clock, services.stderrIsTerminal && !command.quiet);
  std::variant<Picked, int> picked =
      scanAndPick(kDeleteWords, command.root, command.filter, command.dryRun, command.yes, command.walk,
                  command.quiet, services, progress);
  if (const int* code = std::get_if<int>(&picked)) return *code;
  Picked& finds = std::get<Picked>(picked);
  const auto& work = finds.work;

  deletion::Run run;
  run.batch = deletion::Batch::All;
  run.root = finds.root;
  run.rootIdentity = finds.rootIdentity;
  run.work = work;
  if (command.dryRun) return listWork(services, "Would delete " + std::to_string(work->size()) + " item(s):\n", *work);
  if (!command.yes) {
    if (const auto refused = refusedByAnswer(kDeleteWords, confirmationQuestion(work->size()), services)) {
      return *refused;
    }
  }

  say(services.out, deletion::openingText(run.batch, work->size()));
  CommandRunEvents runEvents(progress);
  deletion::carryOut(run, services.fileSystem, services.stopRequested, runEvents);
  progress.clear();
  say(services.out, deletion::summaryText(run) + "\n");
  if (run.stopped) return exit_code::kStopped;
  return run.failureLines.empty() ? exit_code::kDone : exit_code::kFinds;
}

int runMoveCommand(const MoveCommand& command, Services& services) {
  ProgressLine progress(services.err, services.clock, services.stderrIsTerminal && !command.quiet);
  Result<std::string> to = pathOf(services, command.to);
  if (!to.ok()) {
    say(services.err, "Error: " + to.error().text + "\n");
    return exit_code::kRefused;
  }
  std::variant<Picked, int> picked =
      scanAndPick(kMoveWords, command.root, command.filter, command.dryRun, command.yes, command.walk,
                  command.quiet, services, progress);
  if (const int* code = std::get_if<int>(&picked)) return *code;
  Picked& finds = std::get<Picked>(picked);

  deletion::MoveRun run;
  run.root = finds.root;
  run.rootIdentity = finds.rootIdentity;
  run.work = finds.work;
  Result<std::string> absolute = services.fileSystem.makeAbsolute(*to);
  run.destination = absolute.ok() ? *absolute : *to;
  // The destination is opened, and held, before the question: what the answer agrees to is this folder,
  // whatever its path leads to by the time the run starts.
  auto moves = deletion::openDestination(services.fileSystem, run.root, run.rootIdentity, run.destination, *run.work);
  if (!moves.ok()) {
    say(services.err, "Error: cannot move there: " + moves.error().text + "\n");
    return exit_code::kRefused;
  }
  run.moves = std::move(moves).value();
  const std::size_t count = run.work->size();
  if (command.dryRun) {
    return listWork(services, "Would move " + std::to_string(count) + " item(s) to " + text::escapeControls(run.moves->destinationPath()) + ":\n",
                    *run.work);
  }
  Result<platform::RecordKey> key =
      services.recordKey ? services.recordKey()
                         : Result<platform::RecordKey>(Error{"there is no key to seal move records with.", 0});
  if (!key.ok()) {
    say(services.err, "Error: cannot move there: " + text::escapeControls(key.error().text) + "\n");
    return exit_code::kRefused;
  }
  run.key = std::make_shared<const platform::RecordKey>(*key);
  if (!command.yes) {
    if (const auto refused = refusedByAnswer(kMoveWords, moveQuestion(count, run.moves->destinationPath()), services)) {
      return *refused;
    }
  }
  say(services.out, deletion::openingText(run));
  CommandLogEvents events(progress, services.out);
  deletion::carryOut(run, services.fileSystem, services.stopRequested, events, services.clock.localNow());
  progress.clear();
  say(services.out, deletion::summaryText(run) + "\n");
  if (run.recordFailure && run.recordPath.empty()) return exit_code::kRefused;
  if (run.stopped) return exit_code::kStopped;
  return run.failureLines.empty() ? exit_code::kDone : exit_code::kFinds;
}

int runRestoreCommand(const RestoreCommand& command, Services& services) {
  const RunWords words{"Restoring", "restored", "restore"};
  if (!command.dryRun && !services.isAdmin) {
    say(services.err,
        "Restoring needs administrator rights (root on Linux): run tessvane-cli as administrator, or use "
        "--dry-run to see what would be restored.\n");
    return exit_code::kRefused;
  }
  if (!command.dryRun && !command.yes && !services.stdinIsTerminal) {
    say(services.err,
        "Nothing restored: there is no terminal to ask for confirmation. Add --yes to restore without asking.\n");
    return exit_code::kRefused;
  }
  Result<std::string> path = pathOf(services, command.record);
  Result<platform::RecordKey> key =
      services.recordKey ? services.recordKey()
                         : Result<platform::RecordKey>(Error{"there is no key to prove move records with.", 0});
  if (!key.ok()) {
    say(services.err, "Error: cannot restore: " + text::escapeControls(key.error().text) + "\n");
    return exit_code::kRefused;
  }
  // The record's folder is held from here on and every root reached and checked, before anything is
  // asked: the question and the dry run name the folders the restore then acts in.
  Result<deletion::RestoreRun> read =
      path.ok() ? deletion::openRecord(services.fileSystem, *path, *key) : Result<deletion::RestoreRun>(path.error());
  if (!read.ok()) {
    say(services.err, "Error: cannot read the record: " + text::escapeControls(read.error().text) + "\n");
    return exit_code::kRefused;
  }
  deletion::RestoreRun& run = *read;
  for (const std::string& skipped : run.record.unreadable) say(services.err, "⚠ Record: " + skipped + ".\n");
  const std::size_t count = run.record.lines.size();
  if (count == 0) {
    say(services.out, "The record holds no moves. Nothing to restore.\n");
    return run.record.unreadable.empty() ? exit_code::kDone : exit_code::kFinds;
  }
  if (command.dryRun) {
    BufferedStream out(services.out);
    Status written = out.write("Would restore " + std::to_string(count) + " item(s):\n");
    for (std::size_t i = count; i-- > 0 && written.ok();) {
      const deletion::MoveRecordLine& line = run.record.lines[i];
      std::string shown = text::escapeControls(run.shownFrom(line)) + " -> " + text::escapeControls(run.shownTo(line));
      for (const deletion::RestoreRun::Root& root : run.roots) {
        if (root.path == line.root && root.identity == line.rootIdentity && !root.moves.ok()) {
          shown += " (cannot be restored: " + text::escapeControls(root.moves.error().text) + ")";
        }
      }
      written = out.write(shown + "\n");
    }
    if (written.ok()) written = out.close();
    return written.ok() ? exit_code::kFinds : exit_code::kRefused;
  }
  if (!command.yes) {
    const std::string question = "Restore " + std::to_string(count) + " item(s) into " +
                                 deletion::restoreTargets(run) + " from " + text::escapeControls(run.recordPath) +
                                 "? [y/N] ";
    if (const auto refused = refusedByAnswer(words, question, services)) return *refused;
  }
  ProgressLine progress(services.err, services.clock, services.stderrIsTerminal && !command.quiet);
  CommandLogEvents events(progress, services.out);
  deletion::carryOut(run, services.fileSystem, services.stopRequested, events);
  progress.clear();
  say(services.out, deletion::summaryText(run) + "\n");
  if (run.stopped) return exit_code::kStopped;
  return run.failureLines.empty() && run.record.unreadable.empty() ? exit_code::kDone : exit_code::kFinds;
}

std::string moveQuestion(std::size_t count, std::string_view destination) {
  return "Move " + std::to_string(count) + " item(s) to " + text::escapeControls(destination) + "? [y/N] ";
}

int runCommandLine(const std::vector<std::string>& arguments, Services& services) {
  const Command command = parseArguments(arguments);
  if (const auto* usage = std::get_if<UsageError>(&command)) {
    say(services.err, "tessvane-cli: " + usage->message + "\n");
    say(services.err, usageText());
    say(services.err, "Try \"tessvane-cli --help\" for more.\n");
    return exit_code::kRefused;
  }
  if (std::holds_alternative<HelpCommand>(command)) {
    say(services.out, helpText());
    return exit_code::kDone;
  }
  if (std::holds_alternative<VersionCommand>(command)) {
    say(services.out, versionText());
    return exit_code::kDone;
  }
  if (const auto* scan = std::get_if<ScanCommand>(&command)) return runScanCommand(*scan, services);
  if (const auto* move = std::get_if<MoveCommand>(&command)) return runMoveCommand(*move, services);
  if (const auto* restore = std::get_if<RestoreCommand>(&command)) return runRestoreCommand(*restore, services);
  return runDeleteCommand(std::get<DeleteCommand>(command), services);
}

}  // namespace tessvane::cli

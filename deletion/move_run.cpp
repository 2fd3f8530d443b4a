#include "deletion/move_run.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <map>
#include <unordered_set>
#include <utility>

#include "deletion/run_text.h"
#include "pathrules/long_path.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "platform/walk_path.h"
#include "results/json_text.h"

namespace tessvane::deletion {
namespace {

using platform::win32_error::kAlreadyExists;
using platform::win32_error::kFileNotFound;
using platform::win32_error::kInvalidParameter;

// Names tried for one find before the run gives up on it: " (2)" to " (9999)".
constexpr std::size_t kMaxNumberedNames = 9999;
constexpr std::size_t kLongPath = 260;
// The most finds whose moves one durable write of the record plans.
constexpr std::size_t kLargestPlanGroup = 256;

std::string_view lastName(std::string_view path) {
  const std::size_t cut = path.find_last_of('\\');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

void appendField(std::string_view key, std::string_view text, std::string& out) {
  out += ", \"";
  out += key;
  out += "\": ";
  results::appendJsonString(text, out);
}

void appendNumber(std::string_view key, std::uint64_t value, std::string& out) {
  out += ", \"";
  out += key;
  out += "\": ";
  out += std::to_string(value);
}

void skipSpace(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
}

// The fields of one line written by recordLine: strings and unsigned numbers, nothing nested.
std::optional<std::map<std::string, std::string, std::less<>>> parseFlatObject(std::string_view line) {
  std::map<std::string, std::string, std::less<>> fields;
  std::size_t at = 0;
  skipSpace(line, at);
  if (at >= line.size() || line[at] != '{') return std::nullopt;
  ++at;
  for (;;) {
    skipSpace(line, at);
    std::optional<std::string> key = results::readJsonString(line, at);
    if (!key) return std::nullopt;
    skipSpace(line, at);
    if (at >= line.size() || line[at] != ':') return std::nullopt;
    ++at;
    skipSpace(line, at);
    if (at < line.size() && line[at] == '"') {
      std::optional<std::string> value = results::readJsonString(line, at);
      if (!value) return std::nullopt;
      fields[*key] = std::move(*value);
    } else {
      const std::size_t start = at;
      while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
      if (at == start) return std::nullopt;
      fields[*key] = std::string(line.substr(start, at - start));
    }
    skipSpace(line, at);
    if (at < line.size() && line[at] == ',') {
      ++at;
      continue;
    }
    if (at < line.size() && line[at] == '}') {
      ++at;
      skipSpace(line, at);
      return at == line.size() ? std::optional(std::move(fields)) : std::nullopt;
    }
    return std::nullopt;
  }
}

std::optional<std::uint64_t> numberOf(const std::map<std::string, std::string, std::less<>>& fields,
                                      std::string_view key) {
  const auto found = fields.find(key);
  if (found == fields.end()) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = found->second.data() + found->second.size();
  const auto [ptr, error] = std::from_chars(found->second.data(), end, value);
  if (error != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// A move's line: planned or made, with all its fields; the step is the caller's.
std::optional<MoveRecordLine> moveOf(const std::map<std::string, std::string, std::less<>>& fields) {
  MoveRecordLine line;
  for (const auto& [key, out] : {std::pair<std::string_view, std::string*>{"from", &line.from},
                                 {"to", &line.to},
                                 {"root", &line.root},
                                 {"relative", &line.relative},
                                 {"name", &line.name},
                                 {"kind", &line.kind}}) {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    *out = found->second;
  }
  const auto item = numberOf(fields, "item");
  const auto device = numberOf(fields, "device");
  const auto index = numberOf(fields, "index");
  const auto rootDevice = numberOf(fields, "root_device");
  const auto rootIndex = numberOf(fields, "root_index");
  const auto folderDevice = numberOf(fields, "folder_device");
  const auto folderIndex = numberOf(fields, "folder_index");
  const auto stamp = numberOf(fields, "stamp");
  const auto folderStamp = numberOf(fields, "folder_stamp");
  if (!item || !device || !index || !rootDevice || !rootIndex || !folderDevice || !folderIndex || !stamp ||
      !folderStamp) {
    return std::nullopt;
  }
  if (line.kind != "file" && line.kind != "folder" && line.kind != "link") return std::nullopt;
  if (line.relative.empty() || line.name.empty()) return std::nullopt;
  line.item = static_cast<std::size_t>(*item);
  line.identity = {*device, *index};
  line.rootIdentity = {*rootDevice, *rootIndex};
  line.folder = {*folderDevice, *folderIndex};
  line.stamp = *stamp;
  line.folderStamp = *folderStamp;
  return line;
}

// How the run spells paths for the system: the extended form where a path is long, as the deletion does.
class Spelling {
 public:
  explicit Spelling(platform::FileSystem& fs)
      : makeAbsolute_([&fs](std::string_view p) { return fs.makeAbsolute(p); }) {}
  [[nodiscard]] std::string operator()(std::string_view path) const {
    return pathrules::isLongPath(path, makeAbsolute_) ? pathrules::toExtended(path, makeAbsolute_) : std::string(path);
  }

 private:
  pathrules::MakeAbsolute makeAbsolute_;
};

// The prefix the walk writes in front of the names below `root`.
std::string walkPrefix(std::string_view root) {
  std::string prefix = platform::joinWalkPath(root, "x");
  prefix.pop_back();
  return prefix;
}

std::string progressText(std::string_view verb, std::size_t position, std::size_t count) {
  return std::string(verb) + " " + std::to_string(position) + " of " + std::to_string(count) + "...";
}

// What a line's seal covers: the record it belongs to and its place there, so that a line cannot be taken
// from another record, moved or left out without the lines after it failing, and the line itself.
constexpr std::string_view kSealField = ", \"seal\": \"";
constexpr std::size_t kSealDigits = 64;

std::string sealedText(std::string_view id, std::size_t number, std::string_view line) {
  std::string text(id);
  text += '\n';
  text += std::to_string(number);
  text += '\n';
  text += line;
  return text;
}

// The line as it was sealed and its seal; none when the line does not end in a seal.
std::optional<std::pair<std::string, std::string_view>> splitSeal(std::string_view line) {
  const std::size_t cut = line.rfind(kSealField);
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view tail = line.substr(cut + kSealField.size());
  if (tail.size() != kSealDigits + 2 || tail.substr(kSealDigits) != "\"}") return std::nullopt;
  return std::pair{std::string(line.substr(0, cut)) + "}", tail.substr(0, kSealDigits)};
}

const char* const kNotOurRecord =
    "It is not a move record that Tessvane wrote on this computer for this account, or it was changed since "
    "it was written";

// The record's plain-text companion, for a person with Notepad: nothing reads it back. Its name is the
// record's with ".txt"; where that is taken, or it cannot be written, the run goes without it.
void writeIndex(MoveRun& run, const std::string& recordName, const std::string& entries) {
  const std::string stem = recordName.substr(0, recordName.rfind('.'));
  Result<std::unique_ptr<platform::OutputStream>> created = run.moves->createInDestination(stem + ".txt");
  if (!created.ok()) return;
  const std::string text = "Tessvane moved these entries into this folder. To put them back, choose Restore in "
                           "Tessvane and pick " + recordName + " (or run: tessvane-cli restore " + recordName +
                           ").\r\n\r\nName here  <-  where it came from\r\n\r\n" + entries;
  const bool written = (*created)->write(text).ok();
  if ((*created)->close().ok() && written) run.indexPath = platform::joinWalkPath(run.destination, stem + ".txt");
}

// A path or a system's text as a log line, a summary or a dialog shows it: names are anybody's text.
std::string shown(std::string_view text) { return text::escapeControls(text); }

std::string twoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace

std::string recordLine(const MoveRecordLine& line, RecordStep step) {
  std::string out = "{\"step\": \"";
  out += step == RecordStep::kPlanned ? "planned" : "moved";
  out += "\"";
  appendNumber("item", line.item, out);
  appendField("from", line.from, out);
  appendField("to", line.to, out);
  appendField("kind", line.kind, out);
  appendNumber("device", line.identity.device, out);
  appendNumber("index", line.identity.index, out);
  appendField("root", line.root, out);
  appendNumber("root_device", line.rootIdentity.device, out);
  appendNumber("root_index", line.rootIdentity.index, out);
  appendNumber("folder_device", line.folder.device, out);
  appendNumber("folder_index", line.folder.index, out);
  appendNumber("stamp", line.stamp, out);
  appendNumber("folder_stamp", line.folderStamp, out);
  appendField("relative", line.relative, out);
  appendField("name", line.name, out);
  out += "}";
  return out;
}

std::string recordEndLine(std::size_t attempted) {
  return "{\"step\": \"ended\", \"items\": " + std::to_string(attempted) + "}";
}

std::string recordHeaderLine(const RecordHeader& header) {
  std::string out = "{\"step\": \"record\", \"version\": 2";
  appendField("id", header.id, out);
  appendField("destination", header.destination, out);
  appendNumber("destination_device", header.destinationIdentity.device, out);
  appendNumber("destination_index", header.destinationIdentity.index, out);
  out += "}";
  return out;
}

Result<std::string> RecordSealer::seal(std::string_view line) {
  ++number_;
  Result<std::string> sealed = key_.seal(sealedText(id_, number_, line));
  if (!sealed.ok()) return sealed;
  std::string out(line.substr(0, line.size() - 1));  // the closing brace comes after the seal
  out += kSealField;
  out += *sealed;
  out += "\"}\n";
  return out;
}

Result<std::string> newRecordId() {
  Result<std::string> bytes = platform::randomBytes(16);
  if (!bytes.ok()) return bytes;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (const char byte : *bytes) {
    id.push_back(kDigits[static_cast<unsigned char>(byte) >> 4]);
    id.push_back(kDigits[static_cast<unsigned char>(byte) & 0x0F]);
  }
  return id;
}

Result<MoveRecord> parseRecord(std::string_view text, const platform::RecordKey& key) {
  MoveRecord record;
  const auto refused = [](std::string_view why) {
    return Error{std::string(kNotOurRecord) + " (" + std::string(why) + "). Nothing was restored.",
                 platform::win32_error::kFileInvalid};
  };
  // By the find's place in its run: what was planned for it last, and whether it was said to be made.
  std::map<std::size_t, MoveRecordLine> planned;
  std::map<std::size_t, MoveRecordLine> moved;
  std::size_t number = 0;
  bool headerRead = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ++number;
    if (end == std::string_view::npos) {
      // Written line by line, each with its break: a line without one is where writing stopped (a crash,
      // the power gone), and what it was to say is not counted on.
      if (headerRead) record.unreadable.push_back("line " + std::to_string(number) + " is cut off and was skipped");
      break;
    }
    const std::string_view lineText = text.substr(at, end - at);
    at = end + 1;
    const auto sealed = splitSeal(lineText);
    if (!sealed) return refused("line " + std::to_string(number) + " carries no seal");
    const auto fields = parseFlatObject(lineText);
    if (!headerRead) {
      // The record's own line names the record whose id every seal covers, its first included.
      const auto stepField = fields ? fields->find("step") : std::map<std::string, std::string, std::less<>>::const_iterator{};
      if (!fields || stepField == fields->end() || stepField->second != "record" ||
          numberOf(*fields, "version") != std::optional<std::uint64_t>(2)) {
        return refused("it does not begin as a move record does");
      }
      const auto id = fields->find("id");
      const auto destination = fields->find("destination");
      const auto device = numberOf(*fields, "destination_device");
      const auto index = numberOf(*fields, "destination_index");
      if (id == fields->end() || destination == fields->end() || !device || !index ||
          !key.verify(sealedText(id->second, number, sealed->first), sealed->second)) {
        return refused("line 1 does not carry its seal");
      }
      record.header = RecordHeader{id->second, destination->second, {*device, *index}};
      headerRead = true;
      continue;
    }
    if (!key.verify(sealedText(record.header.id, number, sealed->first), sealed->second)) {
      return refused("line " + std::to_string(number) + " does not carry its seal");
    }
    std::string_view step;
    if (fields) {
      if (const auto found = fields->find("step"); found != fields->end()) step = found->second;
    }
    std::optional<MoveRecordLine> line;
    bool read = false;
    if (step == "ended") {
      read = numberOf(*fields, "items").has_value();
      record.ended = record.ended || read;
    } else if (step == "planned" || step == "moved") {
      line = moveOf(*fields);
      read = line.has_value();
    }
    if (!read) {
      record.unreadable.push_back("line " + std::to_string(number) + " cannot be read and was skipped");
      continue;
    }
    if (!line) continue;
    // Only an entry known by its identity, reached from a root known by its own, is ever taken back.
    if (!line->identity.known() || !line->rootIdentity.known()) {
      record.unreadable.push_back("line " + std::to_string(number) +
                                  " does not say which entry or which folder it names, and was skipped");
      continue;
    }
    // What a restore shows, asks about and logs is the line's original path and its name in the
    // destination; what it acts on is the way from the root and the name in the record's folder. A line
    // where the two disagree would put an entry where nobody was told it goes.
    if (line->from != walkPrefix(line->root) + line->relative || line->to != platform::joinWalkPath(record.header.destination, line->name) ||
        lastName(line->name) != line->name) {
      record.unreadable.push_back("line " + std::to_string(number) +
                                  " names another place than its way back leads to, and was skipped");
      continue;
    }
    const std::size_t item = line->item;
    (step == "moved" ? moved : planned).insert_or_assign(item, std::move(*line));
  }
  if (!headerRead) return refused(text.empty() ? "it is empty" : "its first line is cut off");
  // A run makes its moves in the order of its items, each after its plan is on the disk.
  std::map<std::size_t, MoveRecordLine> made = std::move(moved);
  if (!record.ended) {
    for (auto& [item, line] : planned) {
      if (made.contains(item)) continue;
      line.onlyPlanned = true;
      made.emplace(item, std::move(line));
    }
  }
  for (auto& [item, line] : made) record.lines.push_back(std::move(line));
  return record;
}

std::string recordName(const platform::LocalDateTime& now) {
  return "tessvane-moves-" + std::to_string(now.year) + twoDigits(now.month) + twoDigits(now.day) + "_" +
         twoDigits(now.hour) + twoDigits(now.minute) + twoDigits(now.second) + ".jsonl";
}

std::string numberedName(std::string_view name, std::size_t n) {
  const std::string suffix = " (" + std::to_string(n) + ")";
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + suffix;
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

Result<std::unique_ptr<platform::FileSystem::MovesWithin>> openDestination(
    platform::FileSystem& fileSystem, std::string_view root, const platform::EntryIdentity& rootIdentity,
    std::string_view destination, const Work& work) {
  Result<std::string> absolute = fileSystem.makeAbsolute(destination);
  if (!absolute.ok()) return absolute.error();
  // The index of the find that holds `path` (names below the root, or the whole path), if one does.
  const auto holder = [&work](std::string_view path, std::string_view prefix) -> std::optional<std::size_t> {
    const std::string folded = text::toLowerCase(path);
    for (std::size_t i = 0; i < work.size(); ++i) {
      std::string_view find = work.path(i);
      if (!prefix.empty()) {
        if (!find.starts_with(prefix)) continue;
        find.remove_prefix(prefix.size());
      }
      const std::string foldedFind = text::toLowerCase(find);
      if (folded == foldedFind ||
          (folded.size() > foldedFind.size() && folded.starts_with(foldedFind) && folded[foldedFind.size()] == '\\')) {
        return i;
      }
    }
    return std::nullopt;
  };
  const auto inside = [&](std::size_t i) {
    return platform::fileError("move", *absolute, kInvalidParameter,
                               "The destination is inside " + std::string(work.path(i)) +
                                   ", which is to be moved. Choose a folder outside what is moved.");
  };
  if (const auto found = holder(*absolute, {})) return inside(*found);
  const Spelling spell(fileSystem);
  Result<std::unique_ptr<platform::FileSystem::MovesWithin>> moves =
      fileSystem.movesWithin(spell(root), rootIdentity, spell(*absolute));
  if (!moves.ok()) return moves;
  // The path as written may reach the folder through a link; where the system resolves the folder held
  // from now on tells whether it lies inside something to be moved.
  if (const std::optional<std::string> below = (*moves)->destinationBelowRoot(); below && !below->empty()) {
    if (const auto found = holder(*below, walkPrefix(root))) return inside(*found);
  }
  return moves;
}

void carryOut(MoveRun& run, platform::FileSystem& fileSystem, const std::atomic<bool>& stopRequested,
              RunEvents& events, const platform::LocalDateTime& now) {
  const Work& work = *run.work;
  const std::size_t count = work.size();
  run.moved.assign(count, false);
  if (!run.moves) {
    run.recordFailure = Error{"move: the destination is not open", kInvalidParameter};
    return;
  }
  if (!run.key) {
    run.recordFailure = Error{"move: there is no key to seal the record with", kInvalidParameter};
    return;
  }
  const Spelling spell(fileSystem);
  const std::string prefix = walkPrefix(run.root);
  // Where the held destination and the root are now, not where their paths led when they were chosen:
  // the record names the folders a restore will reach again from their volumes, links not followed.
  run.destination = run.moves->destinationPath();
  const std::string recordRoot = run.moves->rootPath();
  Result<std::string> recordId = newRecordId();
  if (!recordId.ok()) {
    run.recordFailure = recordId.error();
    return;
  }
  RecordSealer sealer(*run.key, *recordId);

  // The record comes first: a move that cannot be recorded is not made.
  std::unique_ptr<platform::OutputStream> record;
  const std::string name = recordName(now);
  for (std::size_t n = 1; !record && n <= kMaxNumberedNames; ++n) {
    const std::string candidate = n == 1 ? name : numberedName(name, n);
    Result<std::unique_ptr<platform::OutputStream>> created = run.moves->createInDestination(candidate);
    if (created.ok()) {
      record = std::move(created).value();
      run.recordPath = platform::joinWalkPath(run.destination, candidate);
    } else if (created.error().code != kAlreadyExists) {
      run.recordFailure = created.error();
      return;
    }
  }
  if (!record) {
    run.recordFailure = Error{"open " + name + ": " + platform::usEnglishMessage(kAlreadyExists), kAlreadyExists};
    return;
  }

  // Lines of moves made wait for the next durable write: the plans of the next group of finds, each on
  // the disk before the first of its moves starts, or the end of the run. A plan says which entry goes
  // where; the line of a move made only confirms it. Lines are sealed in the order they are written.
  std::string waiting;
  const auto sealInto = [&](std::string_view line, std::string& out) {
    Result<std::string> sealed = sealer.seal(line);
    if (!sealed.ok()) {
      run.recordFailure = sealed.error();
      return false;
    }
    out += *sealed;
    return true;
  };
  const auto writeDurably = [&](std::string_view lines) {
    waiting += lines;
    const Status written = record->write(waiting);
    waiting.clear();
    if (!written.ok()) run.recordFailure = written.error();
    return written.ok();
  };
  {
    std::string header;
    if (!sealInto(recordHeaderLine({*recordId, run.destination, run.moves->destination()}), header) ||
        !writeDurably(header)) {
      (void)record->close();
      run.failureLines.push_back(failureLine(run.recordPath, *run.recordFailure));
      return;
    }
  }
  const auto belowRoot = [&](std::string_view path) { return path.size() > prefix.size() && path.starts_with(prefix); };
  const auto lineFor = [&](std::size_t item, std::string_view newName) {
    const std::string_view path = work.path(item);
    const platform::ExpectedEntry expected = work.expected(item);
    return MoveRecordLine{item,
                          walkPrefix(recordRoot) + std::string(path.substr(prefix.size())),
                          platform::joinWalkPath(run.destination, newName),
                          recordRoot,
                          std::string(path.substr(prefix.size())),
                          std::string(newName),
                          expected.isDirectory ? "folder" : "file",  // a link, too, until it is moved
                          false,
                          expected.identity,
                          run.rootIdentity};
  };
  std::size_t plannedUpTo = 0;
  std::size_t groupSize = 1;

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> movedFolders;
  // What a person reads beside the record: each new name and where it came from.
  std::string index;
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    if (stopRequested) {
      run.stopped = true;
      break;
    }
    const std::string_view path = work.path(i);
    events.progress(progressText("Moving", i + 1, count), {});
    const bool below = belowRoot(path);
    // A find inside a folder this run moved went with it.
    bool withFolder = false;
    if (below) {
      for (std::size_t cut = path.find('\\', prefix.size()); cut != std::string_view::npos;
           cut = path.find('\\', cut + 1)) {
        if (movedFolders.contains(path.substr(0, cut))) {
          withFolder = true;
          break;
        }
      }
    }
    ++run.attempted;
    if (withFolder) {
      run.moved[i] = true;
      ++run.succeeded;
      continue;
    }
    if (below && i >= plannedUpTo) {
      // Groups grow from one find, so that a short run waits for few writes and a long one for a few
      // hundred at most.
      const std::size_t end = std::min(count, i + groupSize);
      std::string plans;
      bool sealed = true;
      for (std::size_t j = i; j < end && sealed; ++j) {
        if (belowRoot(work.path(j))) {
          sealed = sealInto(recordLine(lineFor(j, lastName(work.path(j))), RecordStep::kPlanned), plans);
        }
      }
      plannedUpTo = end;
      groupSize = std::min(groupSize * 2, kLargestPlanGroup);
      if (!sealed || !writeDurably(plans)) {
        run.failureLines.push_back(failureLine(shown(path), Error{shown(run.recordFailure->text), 0}));
        events.progress(progressText("Moving", i + 1, count),
                        "✗ Not moved: " + shown(path) + " (the record could not be written: " +
                            shown(run.recordFailure->text) + "): the run stops here.\n");
        break;
      }
    }
    Status status = success();
    std::string to;
    platform::FileSystem::MovesWithin::Moved moved;
    if (!below) {
      status = platform::fileError("move", path, kInvalidParameter,
                                   "Only what lies inside the scanned folder is moved, not the folder itself.");
    } else {
      const std::string_view relative = path.substr(prefix.size());
      const std::string spelledPath = spell(path);
      const std::string_view findName = lastName(path);
      for (std::size_t n = 1; n <= kMaxNumberedNames; ++n) {
        const std::string candidate = n == 1 ? std::string(findName) : numberedName(findName, n);
        // Another name is another plan, on the disk before the move under it.
        if (n > 1) {
          std::string plan;
          if (!sealInto(recordLine(lineFor(i, candidate), RecordStep::kPlanned), plan) || !writeDurably(plan)) {
            status = *run.recordFailure;
            break;
          }
        }
        status = run.moves->move(relative, spelledPath, work.expected(i), candidate, moved);
        if (status.ok()) {
          MoveRecordLine made = lineFor(i, candidate);
          made.kind = moved.isLink ? "link" : moved.isDirectory ? "folder" : "file";
          made.identity = moved.identity;
          made.folder = moved.folder;
          made.stamp = moved.stamp;
          made.folderStamp = moved.folderStamp;
          to = made.to;
          if (!sealInto(recordLine(made, RecordStep::kMoved), waiting)) status = *run.recordFailure;
          break;
        }
        if (status.error().code != kAlreadyExists) break;
      }
    }
    line.clear();
    if (!status.ok()) {
      run.failureLines.push_back(failureLine(shown(path), Error{shown(status.error().text), status.error().code}));
      line = "✗ Failed: " + shown(path) + " (Error: " + shown(status.error().text) + ")\n";
      if (run.recordFailure) line += "✗ The record could not be written: the run stops here.\n";
    } else {
      run.moved[i] = true;
      ++run.succeeded;
      movedFolders.emplace(path);
      index += std::string(lastName(to)) + "  <-  " + std::string(path) + "\r\n";
      line = "→ Moved: " + shown(path) + " to " + shown(to) + "\n";
      if (const std::size_t length = text::utf16Length(to); length >= kLongPath) {
        line += "  ⚠ Still a long path there (" + std::to_string(length) + " characters).\n";
      }
    }
    events.progress(progressText("Moving", i + 1, count), line);
    if (run.recordFailure) break;
  }
  if (!run.recordFailure) {
    // The record's last lines: what the last group made, and that the run ended, so that a plan without
    // its move is known not to have been carried out.
    std::string endLine;
    if (!sealInto(recordEndLine(run.attempted), endLine) || !writeDurably(endLine)) {
      run.failureLines.push_back(failureLine(run.recordPath, *run.recordFailure));
    }
  }
  if (Status closed = record->close(); !closed.ok() && !run.recordFailure) {
    run.recordFailure = closed.error();
    run.failureLines.push_back(failureLine(run.recordPath, closed.error()));
  }
  if (!index.empty()) writeIndex(run, std::string(lastName(run.recordPath)), index);
}

std::string openingText(const MoveRun& run) {
  return "Moving " + std::to_string(run.work->size()) + " items to " + shown(run.destination) + "...\n\n";
}

std::string summaryText(const MoveRun& run) {
  std::string summary;
  if (run.stopped) summary += "⚠ Move stopped by user.\n";
  summary += "\n\n=== Move Summary ===\n";
  summary += "Moved: " + std::to_string(run.succeeded) + "\nFailed: " + std::to_string(run.failureLines.size()) + "\n";
  if (!run.recordPath.empty()) summary += "Record: " + shown(run.recordPath) + "\n";
  if (!run.indexPath.empty()) summary += "List of what moved: " + shown(run.indexPath) + "\n";
  if (run.recordFailure && run.recordPath.empty()) {
    summary += "Nothing was moved: the record could not be made (" + shown(run.recordFailure->text) + ").\n";
  }
  if (!run.failureLines.empty()) summary += "\nFailed items:\n" + joinLines(run.failureLines);
  return summary;
}

Notice endNotice(const MoveRun& run) {
  const std::size_t count = run.work->size();
  if (run.recordFailure && run.recordPath.empty()) {
    return {"Nothing Moved", "The record of the moves could not be made, so nothing was moved.\n\n" +
                                 shown(run.recordFailure->text)};
  }
  const std::string record = run.recordPath.empty() ? std::string() : "\n\nRecord: " + shown(run.recordPath);
  if (run.stopped) {
    return {"Move Stopped", "Stopped after " + std::to_string(run.attempted) + " of " + std::to_string(count) +
                                " item(s).\nMoved: " + std::to_string(run.succeeded) +
                                "\nFailed: " + std::to_string(run.failureLines.size()) + record};
  }
  if (!run.failureLines.empty()) {
    return {"Completed With Errors", "Moved: " + std::to_string(run.succeeded) + "\nFailed: " +
                                         std::to_string(run.failureLines.size()) +
                                         "\n\nSee results panel for details." + record};
  }
  return {"Success", "Successfully moved " + std::to_string(run.succeeded) + " item(s) to " + shown(run.destination) + "." +
                         record};
}

std::string RestoreRun::shownFrom(const MoveRecordLine& line) const {
  return platform::joinWalkPath(destination, line.name);
}

std::string RestoreRun::shownTo(const MoveRecordLine& line) const {
  for (const Root& root : roots) {
    if (root.path == line.root && root.identity == line.rootIdentity) return walkPrefix(root.shown) + line.relative;
  }
  return line.from;
}

Result<RestoreRun> openRecord(platform::FileSystem& fileSystem, std::string_view path, const platform::RecordKey& key,
                              std::size_t largest) {
  Result<std::string> absolute = fileSystem.makeAbsolute(path);
  if (!absolute.ok()) return absolute.error();
  const platform::LastElement last = platform::splitLastElement(*absolute);
  if (last.name.empty()) {
    return platform::fileError("read", *absolute, platform::win32_error::kFileInvalid,
                               "Not read, since it is not a plain file (a folder, a link or a device).");
  }
  const Spelling spell(fileSystem);
  RestoreRun run;
  Result<std::unique_ptr<platform::FileSystem::HeldFolder>> folder = fileSystem.holdFolder(spell(last.parent));
  if (!folder.ok()) return folder.error();
  run.folder = std::move(folder).value();
  Result<std::string> text = run.folder->readFile(last.name, largest);
  if (!text.ok()) return text.error();
  Result<MoveRecord> record = parseRecord(*text, key);
  if (!record.ok()) return Error{"read " + *absolute + ": " + record.error().text, record.error().code};
  run.record = std::move(record).value();
  // The record must lie in the folder its moves went to: a copy elsewhere would take that folder's
  // entries of the same names for the moved ones.
  if (!(run.folder->identity() == run.record.header.destinationIdentity)) {
    return platform::fileError("read", *absolute, platform::win32_error::kFileInvalid,
                               "Not restored, since the record lies in another folder than the one its moves went "
                               "to (" + text::escapeControls(run.record.header.destination) + ").");
  }
  run.destination = run.folder->resolvedPath();
  run.recordPath = platform::joinWalkPath(run.destination, last.name);
  for (const MoveRecordLine& line : run.record.lines) {
    const bool known = std::any_of(run.roots.begin(), run.roots.end(), [&](const RestoreRun::Root& root) {
      return root.path == line.root && root.identity == line.rootIdentity;
    });
    if (known) continue;
    RestoreRun::Root& root = run.roots.emplace_back();
    root.path = line.root;
    root.identity = line.rootIdentity;
    root.moves = fileSystem.movesBack(spell(line.root), line.rootIdentity, *run.folder);
    root.shown = root.moves.ok() ? (*root.moves)->rootPath() : line.root;
  }
  return run;
}

void carryOut(RestoreRun& run, platform::FileSystem& fileSystem, const std::atomic<bool>& stopRequested,
              RunEvents& events) {
  const Spelling spell(fileSystem);
  // The log names where entries really come from and go to: the held folders as they are now, which
  // somebody may have renamed since the question was asked.
  if (run.folder) {
    const std::string name(lastName(run.recordPath));
    run.destination = run.folder->resolvedPath();
    run.recordPath = platform::joinWalkPath(run.destination, name);
  }
  for (RestoreRun::Root& root : run.roots) {
    if (root.moves.ok()) root.shown = (*root.moves)->rootPath();
  }
  const std::size_t count = run.record.lines.size();
  for (std::size_t done = 0; done < count; ++done) {
    if (stopRequested) {
      run.stopped = true;
      break;
    }
    const MoveRecordLine& entry = run.record.lines[count - 1 - done];
    events.progress(progressText("Restoring", done + 1, count), {});
    const auto root = std::find_if(run.roots.begin(), run.roots.end(), [&](const RestoreRun::Root& candidate) {
      return candidate.path == entry.root && candidate.identity == entry.rootIdentity;
    });
    const std::string from = text::escapeControls(run.shownFrom(entry));
    const std::string to = text::escapeControls(run.shownTo(entry));
    // A planned line's kind says file for a link too: only a move made knows which it moved.
    const platform::ExpectedEntry expected{entry.identity, entry.kind == "folder", true, entry.kind == "link",
                                           !entry.onlyPlanned, entry.folder, entry.stamp, entry.folderStamp};
    Status status = success();
    if (root == run.roots.end()) {
      status = platform::fileError("move", entry.root, kInvalidParameter, "The record names no way to this folder.");
    } else if (!root->moves.ok()) {
      status = root->moves.error();
    } else {
      status = (*root->moves)->putBack(entry.name, expected, entry.relative, spell(run.shownTo(entry)));
    }
    std::string line;
    const bool reached = root != run.roots.end() && root->moves.ok();
    const bool missing = reached && !status.ok() && (status.error().code == kFileNotFound ||
                                          (entry.onlyPlanned && status.error().code == platform::win32_error::kFileInvalid));
    if (status.ok()) {
      ++run.restored;
      line = "← Restored: " + from + " to " + to + "\n";
    } else if (missing && (*root->moves)->holds(entry.relative, expected)) {
      // A restore cut off earlier, or a run that was, put it back already.
      ++run.alreadyBack;
      line = "· Back already: " + to + ": left as it is.\n";
    } else if (missing && entry.onlyPlanned) {
      ++run.notMoved;
      line = "· Not moved: " + to + " (planned when the run was cut off): left as it is.\n";
    } else if (missing && status.error().code == kFileNotFound) {
      ++run.absent;
      line = "· Nothing at " + from + " (put back already, or gone): left as it is.\n";
    } else {
      run.failureLines.push_back(failureLine(from, Error{text::escapeControls(status.error().text), status.error().code}));
      line = "✗ Not restored: " + from + " (Error: " + text::escapeControls(status.error().text) + ")\n";
    }
    events.progress(progressText("Restoring", done + 1, count), line);
  }
  // The folders are let go on the thread that ran the restore.
  run.roots.clear();
  run.folder.reset();
}

std::string restoreTargets(const RestoreRun& run) {
  std::string text;
  for (std::size_t i = 0; i < run.roots.size(); ++i) {
    if (i > 0) text += i + 1 == run.roots.size() ? " and " : ", ";
    text += text::escapeControls(run.roots[i].shown);
  }
  return text;
}

std::string summaryText(const RestoreRun& run) {
  std::string summary;
  if (run.stopped) summary += "⚠ Restore stopped by user.\n";
  summary += "\n\n=== Restore Summary ===\n";
  summary += "Record: " + text::escapeControls(run.recordPath) + "\n";
  summary += "Restored: " + std::to_string(run.restored) + "\n";
  if (run.alreadyBack > 0) summary += "Back already: " + std::to_string(run.alreadyBack) + "\n";
  summary += "Not there any more: " + std::to_string(run.absent) + "\nFailed: " + std::to_string(run.failureLines.size()) + "\n";
  if (!run.record.ended) {
    summary += "⚠ Record: the run that wrote it did not reach its end; the moves it had planned were looked for too "
               "(not moved: " + std::to_string(run.notMoved) + ").\n";
  }
  for (const std::string& skipped : run.record.unreadable) summary += "⚠ Record: " + skipped + ".\n";
  if (!run.failureLines.empty()) summary += "\nFailed items:\n" + joinLines(run.failureLines);
  return summary;
}

Notice endNotice(const RestoreRun& run) {
  const std::size_t count = run.record.lines.size();
  const std::string counts = "Restored: " + std::to_string(run.restored) +
                             (run.alreadyBack > 0 ? "\nBack already: " + std::to_string(run.alreadyBack) : std::string()) +
                             "\nNot there any more: " + std::to_string(run.absent) +
                             "\nFailed: " + std::to_string(run.failureLines.size());
  if (run.stopped) {
    return {"Restore Stopped", "Stopped after " +
                                   std::to_string(run.restored + run.alreadyBack + run.absent + run.notMoved +
                                                  run.failureLines.size()) +
                                   " of " + std::to_string(count) + " item(s).\n" + counts};
  }
  if (!run.failureLines.empty() || !run.record.unreadable.empty()) {
    return {"Completed With Errors", counts + "\n\nSee results panel for details."};
  }
  // What came back is not in the list, which shows the scan that preceded the move.
  return {"Success", run.restored > 0 ? counts + "\n\nScan again to list what was put back." : counts};
}

}  // namespace tessvane::deletion

/*
 * Turns the argument list into one value of the Command variant: a filled command struct, or a
 * UsageError with the text to print. parseArguments picks a parser by the first word; the parser
 * then pulls the remaining arguments one at a time from a Reader, which tells options from
 * positional text, and stops at the first mistake. scan has its own loop, while delete, move and
 * restore share a template that reports errors through an out parameter, to be checked before the
 * result is used. The usage, help and version texts are built here too.
 */
#include "cli/args.h"

#include <cstddef>

#ifndef TESSVANE_VERSION
#error "the build defines TESSVANE_VERSION"
#endif

namespace tessvane::cli {
namespace {

// Kept in step with the parsers by hand: an option added to parseScan or parseRun does not show up
// here by itself. helpText embeds this same text.
constexpr std::string_view kUsage =
    "usage: tessvane-cli scan ROOT [--format text|csv|json] [--output FILE] [--quiet] [--walk]\n"
    "       tessvane-cli delete ROOT [--filter TEXT] [--dry-run] [--yes] [--quiet] [--walk]\n"
    "       tessvane-cli move ROOT --to DEST [--filter TEXT] [--dry-run] [--yes] [--quiet] [--walk]\n"
    "       tessvane-cli restore RECORD [--dry-run] [--yes] [--quiet]\n"
    "       tessvane-cli --help | --version\n";

// Walks the arguments after the command's name: options (with their value either as the next argument
// or after "="), at most one ROOT, and "--" after which everything is ROOT.
class Reader {
 public:
  // Keeps a reference to the list, so the list must outlive the reader. The parsers pass 1 for
  // `first` to skip the verb.
  Reader(const std::vector<std::string>& arguments, std::size_t first) : arguments_(arguments), at_(first) {}

  // The next argument; false at the end.
  bool next() {
    if (at_ >= arguments_.size()) return false;
    const std::string& argument = arguments_[at_++];
    // Drops the inline value of the option before. Without this, "--output=x --quiet" would make
    // --quiet look as if it had a value, and it would be refused.
    value_.reset();
    // The marker itself is not handed out. The flag is set before the call to itself, so this
    // recurses once at most, and a second "--" comes out as positional text. With nothing after
    // the marker the result is false.
    if (!optionsEnded_ && argument == "--") {
      optionsEnded_ = true;
      return next();
    }
    // A lone "-" and an empty argument are positional; the size test also guards the look at the
    // first character.
    if (!optionsEnded_ && argument.size() > 1 && argument[0] == '-') {
      const std::size_t equals = argument.find('=');
      // Cuts at the first "=" alone: "--to=a=b" is the option "--to" with the value "a=b". "--to="
      // has a value that is present but empty. Without "=", substr up to npos takes the whole
      // argument.
      name_ = argument.substr(0, equals);
      if (equals != std::string::npos) value_ = argument.substr(equals + 1);
      positional_ = false;
    } else {
      name_ = argument;
      positional_ = true;
    }
    return true;
  }

  // These three describe the argument last read by next() and mean something only after it
  // returned true.
  [[nodiscard]] bool positional() const { return positional_; }
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] bool hasInlineValue() const { return value_.has_value(); }

  // The option's value; none when the command line ends first.
  std::optional<std::string> value() {
    // An inline value leaves the position alone; otherwise the next argument is used up whatever
    // it looks like, even "--". Turning down a value that looks like an option is left to
    // optionForValue. name() stays as it was, so messages can still name the option.
    if (value_) return value_;
    if (at_ >= arguments_.size()) return std::nullopt;
    return arguments_[at_++];
  }

 private:
  const std::vector<std::string>& arguments_;
  // Index of the next unread argument; equal to the list's size at the end.
  std::size_t at_;
  std::string name_;
  // Holds only what followed "=", not a value taken from the next argument, which is how
  // hasInlineValue tells the two spellings apart.
  std::optional<std::string> value_;
  bool positional_ = false;
  bool optionsEnded_ = false;
};

UsageError missingValue(const std::string& option) { return {option + " needs a value"}; }

// An option's value that is itself an option ("--to --yes") is a forgotten value, not a folder named so;
// a value that really starts with "--" is given as "--to=--x".
std::optional<UsageError> optionForValue(const std::string& option, bool inlineValue, const std::string& value) {
  // Only two dashes count: "--output -x" passes with the value "-x", while a bare "--" is refused
  // as a value.
  if (inlineValue || !value.starts_with("--")) return std::nullopt;
  return UsageError{option + " needs a value, not the option " + value + " (write " + option + "=" + value +
                    " for a value that starts with --)"};
}

Command parseScan(const std::vector<std::string>& arguments) {
  ScanCommand command;
  // A flag of its own, since an empty ROOT is still a given one: it passes here, and a second ROOT
  // after it is refused.
  bool haveRoot = false;
  Reader reader(arguments, 1);
  while (reader.next()) {
    // Refers to the reader's own string, which the following next() overwrites; command.root
    // therefore takes a copy.
    const std::string& name = reader.name();
    if (reader.positional()) {
      if (haveRoot) return UsageError{"scan takes one ROOT, not also \"" + name + "\""};
      command.root = name;
      haveRoot = true;
    } else if (name == "--format") {
      const auto value = reader.value();
      if (!value) return missingValue(name);
      const auto format = formatNamed(*value);
      if (!format) return UsageError{"unknown format \"" + *value + "\" (text, csv or json)"};
      command.format = *format;
    } else if (name == "--output") {
      const bool inlineValue = reader.hasInlineValue();
      auto value = reader.value();
      if (!value) return missingValue(name);
      if (auto refused = optionForValue(name, inlineValue, *value)) return *refused;
      // A repeated --output or --format replaces the earlier one without complaint, unlike a
      // second ROOT.
      command.output = std::move(*value);
    } else if (name == "--quiet" && !reader.hasInlineValue()) {
      command.quiet = true;
    } else if (name == "--walk" && !reader.hasInlineValue()) {
      command.walk = true;
    } else {
      // Also reached by a switch written with a value, such as "--quiet=1", because the tests
      // above accept --quiet and --walk only without one.
      return UsageError{"scan has no option " + name};
    }
  }
  if (!haveRoot) return UsageError{"scan needs a ROOT folder"};
  return command;
}

// delete, move and restore: one positional argument (`what`), the switches they share, and the options
// with a value each allows (`--filter` for delete and move, `--to` for move alone).
template <typename Command>
Command parseRun(const std::vector<std::string>& arguments, std::string& positional, std::string* filter,
                 std::string* to, std::string_view what, std::optional<UsageError>& error) {
  // Inside this template Command is the caller's struct and hides the variant of the same name. A
  // UsageError can't be returned through it, so mistakes go into `error` and the half-filled
  // struct comes back with them; callers must look at `error` first.
  Command command;
  const std::string& verb = arguments[0];
  bool havePositional = false;
  Reader reader(arguments, 1);
  while (reader.next()) {
    const std::string& name = reader.name();
    if (reader.positional()) {
      if (havePositional) {
        error = UsageError{verb + " takes one " + std::string(what) + ", not also \"" + name + "\""};
        return command;
      }
      // An empty ROOT is answered as the window answers it; an empty RECORD would name the current folder.
      if (name.empty() && what == "RECORD") {
        error = UsageError{verb + " needs a RECORD file, not an empty text"};
        return command;
      }
      positional = name;
      havePositional = true;
    } else if (std::string* target = name == "--filter" ? filter : name == "--to" ? to : nullptr) {
      // Reached only if the verb passed a place to store this option. delete passes null for `to`,
      // so "delete --to X" goes on down the chain and ends as an unknown option.
      const bool inlineValue = reader.hasInlineValue();
      auto value = reader.value();
      if (!value) {
        error = missingValue(name);
        return command;
      }
      if (auto refused = optionForValue(name, inlineValue, *value)) {
        error = *refused;
        return command;
      }
      target->assign(std::move(*value));
    } else if (reader.hasInlineValue()) {
      // Has to come before the switches: name() has lost the "=..." part, so "--yes=no" would
      // otherwise be taken as --yes and skip the question.
      error = UsageError{verb + " has no option " + name + "=..."};
      return command;
    } else if (name == "--dry-run") {
      command.dryRun = true;
    } else if (name == "--yes") {
      command.yes = true;
    } else if (name == "--quiet") {
      command.quiet = true;
    } else if (name == "--walk" && requires { command.walk; }) {
      // RestoreCommand has no `walk`, so for restore the outer test is false and "--walk" is
      // refused as unknown. The inner `if constexpr` is needed as well, to discard an assignment
      // that would not compile for that struct.
      if constexpr (requires { command.walk; }) command.walk = true;
    } else {
      error = UsageError{verb + " has no option " + name};
      return command;
    }
  }
  if (!havePositional) {
    // Earlier mistakes have returned already, so this overwrites no other error. ROOT is described
    // as a folder, RECORD as a file.
    error = UsageError{verb + " needs a " + std::string(what) + (what == "ROOT" ? " folder" : " file")};
  }
  return command;
}

Command parseDelete(const std::vector<std::string>& arguments) {
  std::optional<UsageError> error;
  std::string root;
  std::string filter;
  DeleteCommand command = parseRun<DeleteCommand>(arguments, root, &filter, nullptr, "ROOT", error);
  if (error) return *error;
  command.root = std::move(root);
  // A missing --filter and an empty one can't be told apart from here on: both leave the text
  // empty.
  command.filter = std::move(filter);
  return command;
}

Command parseMove(const std::vector<std::string>& arguments) {
  std::optional<UsageError> error;
  std::string root;
  std::string filter;
  std::string given;
  MoveCommand command = parseRun<MoveCommand>(arguments, root, &filter, &given, "ROOT", error);
  if (error) return *error;
  // Catches a missing --to as well as an empty value, as in "--to=". It comes after the check of
  // `error`, so a mistake found in parseRun is reported first.
  if (given.empty()) return UsageError{"move needs --to DEST, the folder to move the finds into"};
  command.root = std::move(root);
  command.filter = std::move(filter);
  command.to = std::move(given);
  return command;
}

Command parseRestore(const std::vector<std::string>& arguments) {
  std::optional<UsageError> error;
  std::string record;
  // With both pointers null, --filter and --to are unknown options to restore. The word "RECORD"
  // also switches on parseRun's refusal of an empty positional.
  RestoreCommand command = parseRun<RestoreCommand>(arguments, record, nullptr, nullptr, "RECORD", error);
  if (error) return *error;
  command.record = std::move(record);
  return command;
}

}  // namespace

Command parseArguments(const std::vector<std::string>& arguments) {
  // Must come first: the lines below, and parseRun, read arguments[0].
  if (arguments.empty()) return UsageError{"no command given"};
  const std::string& first = arguments[0];
  // Help is recognised only as the first word; "scan --help" goes to parseScan and is refused
  // there as an unknown option.
  if (first == "--help" || first == "-h" || first == "help") {
    if (arguments.size() > 1) return UsageError{first + " takes nothing after it"};
    return HelpCommand{};
  }
  if (first == "--version") {
    if (arguments.size() > 1) return UsageError{first + " takes nothing after it"};
    return VersionCommand{};
  }
  // Verbs match exactly, case included, and each parser gets the whole list with the verb still at
  // index 0.
  if (first == "scan") return parseScan(arguments);
  if (first == "delete") return parseDelete(arguments);
  if (first == "move") return parseMove(arguments);
  if (first == "restore") return parseRestore(arguments);
  return UsageError{"unknown command \"" + first + "\""};
}

// The view points at a string literal, so it stays valid for the whole run.
std::string_view usageText() { return kUsage; }

std::string versionText() { return std::string("tessvane-cli ") + TESSVANE_VERSION + "\n"; }

std::string helpText() {
  // The version is joined to its neighbours as adjacent literals, so TESSVANE_VERSION must be
  // defined as a quoted string; a bare number would not compile.
  std::string help = "tessvane-cli " TESSVANE_VERSION
                     " - lists, and deletes, the files and folders whose full path is 260 UTF-16\n"
                     "characters or longer (or written in \\\\?\\ or \\\\.\\ form), as the Tessvane window does.\n\n";
  help += kUsage;
  // Describes behaviour that lives in the commands, down to the wording of confirmationQuestion
  // and moveQuestion, so a change to a prompt, a default or an exit code there needs the same
  // change in this text.
  help +=
      "\n"
      "scan ROOT       Walks ROOT (links are never followed) and writes the report of what it finds.\n"
      "  --format F    text: the window's \"Export List\" report (the default);\n"
      "                csv: path,length,type,size,locked,lock_error, one row per find (RFC 4180);\n"
      "                json: {\"root\", \"finds\": [...], \"source\", \"scanned\", \"elapsed_ms\",\n"
      "                \"stopped\"}.\n"
      "  --output FILE Writes the report to FILE (UTF-8, no BOM) instead of standard output.\n"
      "  --quiet       No progress line, and no line saying where the entries came from.\n"
      "  --walk        Lists folder by folder even where the volume's file table could be read.\n"
      "\n"
      "delete ROOT     Scans ROOT and deletes every find, as \"Delete All\" does, then prints the summary.\n"
      "                Deleting needs an administrator (root on Linux). It asks first on a terminal:\n"
      "                Delete N item(s)? This action cannot be undone! [y/N]\n"
      "  --filter TEXT Deletes only the finds whose path contains TEXT, ignoring case, as the window's\n"
      "                filter matches.\n"
      "  --dry-run     Lists what would be deleted and touches nothing (no administrator needed).\n"
      "  --yes         Does not ask. Without a terminal to ask on, delete refuses unless --yes is given.\n"
      "  --quiet       No progress line, and no line saying where the entries came from.\n"
      "  --walk        Lists folder by folder even where the volume's file table could be read.\n"
      "\n"
      "move ROOT       Scans ROOT and moves every find into DEST instead of deleting it: a rename on the\n"
      "                same drive, never a copy. A name already taken in DEST gets \" (2)\", \" (3)\"...\n"
      "                DEST first gets tessvane-moves-YYYYMMDD_HHMMSS.jsonl, which restore reads: a\n"
      "                line naming the record, then for each move a \"planned\" line on the disk before\n"
      "                the move starts, a \"moved\" line once it is made, and an \"ended\" line; every\n"
      "                line sealed with this computer's record key (administrators' on Windows, the\n"
      "                account's own on Linux). Rules, question, exit codes as delete:\n"
      "                Move N item(s) to DEST? [y/N]\n"
      "  --to DEST     The folder to move into; on the drive of ROOT and not inside a find.\n"
      "  --filter, --dry-run, --yes, --quiet as for delete.\n"
      "\n"
      "restore RECORD  Puts back every move RECORD holds, newest first: only an entry that is still the\n"
      "                one moved, only where its original path is free; missing folders on the way are\n"
      "                made again. What cannot go back is reported and left where it is. Only a record\n"
      "                that move wrote on this computer, unchanged and in the folder its moves went to,\n"
      "                is read; any other file is refused whole (exit code 2). Exit codes: 0 all put\n"
      "                back (or back already), 1 some not (or --dry-run), 2 refused, 130 Ctrl+C.\n"
      "  --dry-run, --yes, --quiet as for delete.\n"
      "\n"
      "ROOT is a folder as the window takes it (C:\\data, \\\\server\\share\\x, \\\\?\\C:\\x; on Linux Z:\\srv\\x\n"
      "or the host path /srv/x). Entries that cannot be read are reported on standard error and the\n"
      "scan goes on. The progress line goes to standard error, and only when that is a terminal.\n"
      "Ctrl+C stops after the entry at hand; what was done so far is reported.\n"
      "\n"
      "Where ROOT is on an NTFS volume this process may read whole (Windows: a local volume, run as\n"
      "administrator; Linux: an ntfs-3g mount whose device or image file is readable), the entries come\n"
      "from the volume's file table (source \"mft\") instead of listing folder after folder (\"walk\"):\n"
      "the same report, sooner on a large volume. Standard error says which (json: \"source\").\n"
      "\n"
      "Exit codes:\n"
      "  0    scan: nothing found; delete: every find deleted (or nothing to delete, or nothing\n"
      "       --dry-run would delete)\n"
      "  1    scan: finds listed; delete: some deletions failed (--dry-run: finds listed)\n"
      "  2    usage error, a ROOT that cannot be scanned, an output that cannot be written, or a\n"
      "       deletion refused (not an administrator, not confirmed, no terminal and no --yes)\n"
      "  3    scan: some folders could not be read, their contents not checked (the report names them)\n"
      "  130  stopped by Ctrl+C\n";
  return help;
}

}  // namespace tessvane::cli

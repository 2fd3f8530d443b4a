#include "cli/args.h"

#include <cstddef>

#ifndef TESSVANE_VERSION
#error "the build defines TESSVANE_VERSION"
#endif

namespace tessvane::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: tessvane-cli scan ROOT [--format text|csv|json] [--output FILE] [--quiet] [--walk]\n"
    "       tessvane-cli delete ROOT [--filter TEXT] [--dry-run] [--yes] [--quiet] [--walk]\n"
    "       tessvane-cli --help | --version\n";

// Walks the arguments after the command's name: options (with their value either as the next argument
// or after "="), at most one ROOT, and "--" after which everything is ROOT.
class Reader {
 public:
  Reader(const std::vector<std::string>& arguments, std::size_t first) : arguments_(arguments), at_(first) {}

  // The next argument; false at the end.
  bool next() {
    if (at_ >= arguments_.size()) return false;
    const std::string& argument = arguments_[at_++];
    value_.reset();
    if (!optionsEnded_ && argument == "--") {
      optionsEnded_ = true;
      return next();
    }
    if (!optionsEnded_ && argument.size() > 1 && argument[0] == '-') {
      const std::size_t equals = argument.find('=');
      name_ = argument.substr(0, equals);
      if (equals != std::string::npos) value_ = argument.substr(equals + 1);
      positional_ = false;
    } else {
      name_ = argument;
      positional_ = true;
    }
    return true;
  }

  [[nodiscard]] bool positional() const { return positional_; }
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] bool hasInlineValue() const { return value_.has_value(); }

  // The option's value; none when the command line ends first.
  std::optional<std::string> value() {
    if (value_) return value_;
    if (at_ >= arguments_.size()) return std::nullopt;
    return arguments_[at_++];
  }

 private:
  const std::vector<std::string>& arguments_;
  std::size_t at_;
  std::string name_;
  std::optional<std::string> value_;
  bool positional_ = false;
  bool optionsEnded_ = false;
};

UsageError missingValue(const std::string& option) { return {option + " needs a value"}; }

Command parseScan(const std::vector<std::string>& arguments) {
  ScanCommand command;
  bool haveRoot = false;
  Reader reader(arguments, 1);
  while (reader.next()) {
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
      auto value = reader.value();
      if (!value) return missingValue(name);
      command.output = std::move(*value);
    } else if (name == "--quiet" && !reader.hasInlineValue()) {
      command.quiet = true;
    } else if (name == "--walk" && !reader.hasInlineValue()) {
      command.walk = true;
    } else {
      return UsageError{"scan has no option " + name};
    }
  }
  if (!haveRoot) return UsageError{"scan needs a ROOT folder"};
  return command;
}

Command parseDelete(const std::vector<std::string>& arguments) {
  DeleteCommand command;
  bool haveRoot = false;
  Reader reader(arguments, 1);
  while (reader.next()) {
    const std::string& name = reader.name();
    if (reader.positional()) {
      if (haveRoot) return UsageError{"delete takes one ROOT, not also \"" + name + "\""};
      command.root = name;
      haveRoot = true;
    } else if (name == "--filter") {
      auto value = reader.value();
      if (!value) return missingValue(name);
      command.filter = std::move(*value);
    } else if (reader.hasInlineValue()) {
      return UsageError{"delete has no option " + name + "=..."};
    } else if (name == "--dry-run") {
      command.dryRun = true;
    } else if (name == "--yes") {
      command.yes = true;
    } else if (name == "--quiet") {
      command.quiet = true;
    } else if (name == "--walk") {
      command.walk = true;
    } else {
      return UsageError{"delete has no option " + name};
    }
  }
  if (!haveRoot) return UsageError{"delete needs a ROOT folder"};
  return command;
}

}  // namespace

Command parseArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return UsageError{"no command given"};
  const std::string& first = arguments[0];
  if (first == "--help" || first == "-h" || first == "help") {
    if (arguments.size() > 1) return UsageError{first + " takes nothing after it"};
    return HelpCommand{};
  }
  if (first == "--version") {
    if (arguments.size() > 1) return UsageError{first + " takes nothing after it"};
    return VersionCommand{};
  }
  if (first == "scan") return parseScan(arguments);
  if (first == "delete") return parseDelete(arguments);
  return UsageError{"unknown command \"" + first + "\""};
}

std::string_view usageText() { return kUsage; }

std::string versionText() { return std::string("tessvane-cli ") + TESSVANE_VERSION + "\n"; }

std::string helpText() {
  std::string help = "tessvane-cli " TESSVANE_VERSION
                     " - lists, and deletes, the files and folders whose full path is 260 UTF-16\n"
                     "characters or longer (or written in \\\\?\\ or \\\\.\\ form), as the Tessvane window does.\n\n";
  help += kUsage;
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
      "  130  stopped by Ctrl+C\n";
  return help;
}

}  // namespace tessvane::cli

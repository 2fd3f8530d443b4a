// The command line of tessvane-cli, read into what it asks for; nothing here touches a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/formats.h"

namespace tessvane::cli {

struct ScanCommand {
  std::string root;
  Format format = Format::Text;
  std::optional<std::string> output;
  bool quiet = false;
  bool walk = false;  // never the volume's file table
};

struct DeleteCommand {
  std::string root;
  std::string filter;
  bool dryRun = false;
  bool yes = false;
  bool quiet = false;
  bool walk = false;
};

// Moves the finds into a folder on the same volume instead of deleting them.
struct MoveCommand {
  std::string root;
  std::string to;
  std::string filter;
  bool dryRun = false;
  bool yes = false;
  bool quiet = false;
  bool walk = false;
};

// Puts back what a move's record says was moved.
struct RestoreCommand {
  std::string record;
  bool dryRun = false;
  bool yes = false;
  bool quiet = false;
};

struct HelpCommand {};
struct VersionCommand {};

// A command line that makes no sense: why, to print before the usage lines.
struct UsageError {
  std::string message;
};

using Command =
    std::variant<ScanCommand, DeleteCommand, MoveCommand, RestoreCommand, HelpCommand, VersionCommand, UsageError>;

// `arguments` without the program's name.
[[nodiscard]] Command parseArguments(const std::vector<std::string>& arguments);

[[nodiscard]] std::string_view usageText();
[[nodiscard]] std::string helpText();
[[nodiscard]] std::string versionText();

}  // namespace tessvane::cli

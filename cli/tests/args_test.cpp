/*
 * Checks how a list of arguments becomes a command. parseArguments returns a variant, so each test
 * first picks the alternative it expects, a command's struct or a UsageError, and then compares
 * the fields. No command is run and no file system is involved: a root or an output here is only
 * text. The help and version texts are checked for the parts a user or a script relies on.
 */
#include "cli/args.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessvane::cli {
namespace {

TEST(Arguments, ScanTakesItsOptionsInAnyOrderAndInEitherSpelling) {
  // One value is joined with \"=\" and the other follows as an argument of its own, while the root
  // stands between options: neither the spelling nor the position may matter.
  const auto command = parseArguments({"scan", "--format=csv", "C:\\data", "--output", "out.csv", "--quiet", "--walk"});
  const auto* scan = std::get_if<ScanCommand>(&command);
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(scan->root, "C:\\data");
  EXPECT_EQ(scan->format, Format::Csv);
  EXPECT_EQ(scan->output, "out.csv");
  EXPECT_TRUE(scan->quiet);
  EXPECT_TRUE(scan->walk);

  // std::get throws when the variant holds something else, so a UsageError here fails the test
  // without a check of its own.
  const auto plain = std::get<ScanCommand>(parseArguments({"scan", "C:\\data"}));
  EXPECT_EQ(plain.format, Format::Text);
  EXPECT_FALSE(plain.output.has_value());
  EXPECT_FALSE(plain.quiet || plain.walk);
}

TEST(Arguments, DeleteTakesFilterAndSwitches) {
  const auto command = parseArguments({"delete", "--filter", "  Node_Modules ", "--dry-run", "--walk", "--yes", "--quiet", "D:\\x"});
  const auto* remove = std::get_if<DeleteCommand>(&command);
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->root, "D:\\x");
  EXPECT_EQ(remove->filter, "  Node_Modules ");  // trimmed and lowered as the window does, later
  EXPECT_TRUE(remove->dryRun);
  EXPECT_TRUE(remove->yes);
  EXPECT_TRUE(remove->quiet);
  EXPECT_TRUE(remove->walk);

  const auto plain = std::get<DeleteCommand>(parseArguments({"delete", "D:\\x"}));
  EXPECT_FALSE(plain.dryRun || plain.yes || plain.quiet || plain.walk);
  EXPECT_EQ(plain.filter, "");
}

TEST(Arguments, DoubleDashEndsTheOptionsSoARootMayStartWithADash) {
  // Without the \"--\", a root such as \"-odd\" could be taken for an option; the switch before it
  // must still count.
  const auto scan = std::get<ScanCommand>(parseArguments({"scan", "--quiet", "--", "-odd"}));
  EXPECT_EQ(scan.root, "-odd");
  EXPECT_TRUE(scan.quiet);
  // A lone dash is a name, not an option.
  EXPECT_EQ(std::get<DeleteCommand>(parseArguments({"delete", "-"})).root, "-");
}

TEST(Arguments, HelpAndVersion) {
  EXPECT_TRUE(std::holds_alternative<HelpCommand>(parseArguments({"--help"})));
  EXPECT_TRUE(std::holds_alternative<HelpCommand>(parseArguments({"-h"})));
  EXPECT_TRUE(std::holds_alternative<VersionCommand>(parseArguments({"--version"})));
  // rfind from position 0 can match only at the start, so this asks for the prefix and leaves the
  // version after it open.
  EXPECT_EQ(versionText().rfind("tessvane-cli ", 0), 0u);
}

TEST(Arguments, HelpNamesEveryOptionAndExitCode) {
  const std::string help = helpText();
  // The exit codes are searched with their line break, indent and following space, so that a digit
  // elsewhere in the text does not count, nor the line of 130 for that of 1.
  for (const char* word : {"scan ROOT", "delete ROOT", "--format", "text", "csv", "json", "--output", "--quiet",
                           "--walk", "\"source\"", "--filter", "--dry-run", "--yes", "--help", "--version", "Ctrl+C", "\n  0 ", "\n  1 ",
                           "\n  2 ", "\n  3 ", "\n  130 ", "[y/N]"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

struct Misuse {
  std::vector<std::string> arguments;
  std::string message;
};

// The whole message is compared, not just the kind of result, as it is what tells the user which
// argument was wrong. Among the cases, a value that starts with \"--\" is refused when it stands
// apart: in \"--to --yes\" the switch must not become the destination. The message then names the
// joined form that does accept such a value.
TEST(Arguments, MisuseIsAUsageErrorThatSaysWhy) {
  const Misuse cases[] = {
      {{}, "no command given"},
      {{"list", "C:\\"}, "unknown command \"list\""},
      {{"scan"}, "scan needs a ROOT folder"},
      {{"delete", "--yes"}, "delete needs a ROOT folder"},
      {{"scan", "C:\\a", "C:\\b"}, "scan takes one ROOT, not also \"C:\\b\""},
      {{"scan", "C:\\a", "--format", "xml"}, "unknown format \"xml\" (text, csv or json)"},
      {{"scan", "C:\\a", "--format"}, "--format needs a value"},
      {{"scan", "C:\\a", "--output"}, "--output needs a value"},
      {{"scan", "C:\\a", "--yes"}, "scan has no option --yes"},
      {{"scan", "C:\\a", "--quiet=1"}, "scan has no option --quiet"},
      {{"delete", "C:\\a", "--format", "csv"}, "delete has no option --format"},
      {{"delete", "C:\\a", "--filter"}, "--filter needs a value"},
      {{"delete", "C:\\a", "--yes=no"}, "delete has no option --yes=..."},
      {{"--help", "scan"}, "--help takes nothing after it"},
      {{"move", "C:\\a", "--to", "--yes"},
       "--to needs a value, not the option --yes (write --to=--yes for a value that starts with --)"},
      {{"scan", "C:\\a", "--output", "--quiet"},
       "--output needs a value, not the option --quiet (write --output=--quiet for a value that starts with --)"},
      {{"restore", ""}, "restore needs a RECORD file, not an empty text"},
  };
  for (const Misuse& misuse : cases) {
    const auto command = parseArguments(misuse.arguments);
    const auto* usage = std::get_if<UsageError>(&command);
    // Ends the test at the first case that parses as a command, since the next line reads through
    // the pointer; the message names that case.
    ASSERT_NE(usage, nullptr) << misuse.message;
    EXPECT_EQ(usage->message, misuse.message);
  }
}

}  // namespace
}  // namespace tessvane::cli

// The commands over the in-memory file system: what they write, what they leave on the disk and the
// exit codes, with Ctrl+C pressed half-way through a scan and a deletion.
#include "cli/commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/fakes.h"
#include "platform/memory_file_system.h"

namespace tessvane::cli {
namespace {

using testing::SteppingClock;
using testing::StringStream;

// What standard error says after a scan that listed folder after folder.
const std::string kWalked = "Source: walk (folder by folder)\n";
const std::string kRoot = "C:\\data";
// 7 + 1 + 250 = 258 units: the folder is not long, everything in it is.
const std::string kNearlyLong = kRoot + "\\" + std::string(250, 'n');
const std::string kLongFile = kNearlyLong + "\\x.txt";           // 264
const std::string kLongFolder = kRoot + "\\" + std::string(253, 'F');  // 261
const std::string kInLongFolder = kLongFolder + "\\f";          // 263
const std::string kShortFile = kRoot + "\\short.txt";

class Commands : public ::testing::Test {
 protected:
  int run(std::vector<std::string> arguments) {
    out_.text.clear();
    err_.text.clear();
    Services services{memory_, clock_, admin_, stop_, out_, err_, stdinIsTerminal_, stderrIsTerminal_,
                      [this]() -> std::optional<std::string> {
                        ++questions_;
                        return answer_;
                      },
                      {}};
    services.recordKey = [] { return Result<platform::RecordKey>(platform::RecordKey(platform::RecordKey::Bytes{9, 8, 7})); };
    return runCommandLine(arguments, services);
  }

  [[nodiscard]] std::vector<std::string> entries() const { return memory_.allEntries(); }
  [[nodiscard]] std::vector<std::string> entriesWithout(const std::vector<std::string>& gone) const {
    std::vector<std::string> left;
    for (const std::string& entry : entries_) {
      bool removed = false;
      for (const std::string& path : gone) removed = removed || entry == path || entry.starts_with(path + "\\");
      if (!removed) left.push_back(entry);
    }
    return left;
  }

  platform::MemoryFileSystem memory_;
  SteppingClock clock_;
  std::atomic<bool> stop_{false};
  StringStream out_{"standard output"};
  StringStream err_{"standard error"};
  bool admin_ = true;
  bool stdinIsTerminal_ = false;
  bool stderrIsTerminal_ = false;
  std::optional<std::string> answer_;
  int questions_ = 0;
  std::vector<std::string> entries_ = entriesAtStart();

 private:
  std::vector<std::string> entriesAtStart() {
    memory_.addFile(kLongFile, 5);
    memory_.addFile(kInLongFolder, 7);
    memory_.addFile(kShortFile, 3);
    return memory_.allEntries();
  }
};

TEST_F(Commands, ScanWritesTheCsvReportToTheOutputFileInWalkOrder) {
  memory_.addDirectory("C:\\out");
  EXPECT_EQ(run({"scan", kRoot, "--format", "csv", "--output", "C:\\out\\report.csv"}), 1);
  EXPECT_EQ(memory_.fileContents("C:\\out\\report.csv"),
            "path,length,type,size,locked,lock_error\r\n" + kLongFolder + ",261,directory,,false,\r\n" +
                kInLongFolder + ",263,file,7,false,\r\n" + kLongFile + ",264,file,5,false,\r\n");
  EXPECT_EQ(out_.text, "");
  EXPECT_EQ(err_.text, kWalked);
}

TEST_F(Commands, ARelativeRootIsScannedByItsFullPathAsThePickerWouldGiveIt) {
  // The in-memory file system's current directory is C:\.
  EXPECT_EQ(run({"scan", "data", "--format", "csv"}), 1);
  EXPECT_NE(out_.text.find("\r\n" + kLongFile + ",264,file,5,false,\r\n"), std::string::npos) << out_.text;
  EXPECT_EQ(run({"scan", ".\\data\\..\\data", "--format", "json"}), 1);
  EXPECT_EQ(out_.text.rfind("{\"root\": \"C:\\\\data\", ", 0), 0u) << out_.text;
}

TEST_F(Commands, ScanWritesTheTextReportToStandardOutputDatedByTheClock) {
  EXPECT_EQ(run({"scan", kRoot}), 1);
  EXPECT_EQ(out_.text.rfind("Long Path Items Export - 2026-03-09 07:05:03\nTotal items: 3\n\n", 0), 0u) << out_.text;
  EXPECT_NE(out_.text.find("Path: " + kLongFile + "\n  Length: 264 characters\n  Type: File\n  Size: 5 B\n\n"),
            std::string::npos);
}

TEST_F(Commands, ScanOfATreeWithoutFindsEndsWithZero) {
  memory_.addFile("C:\\calm\\a\\b.txt", 1);
  EXPECT_EQ(run({"scan", "C:\\calm", "--format", "json"}), 0);
  EXPECT_EQ(out_.text.rfind("{\"root\": \"C:\\\\calm\", \"finds\": [], \"source\": \"walk\", \"scanned\": 3,", 0), 0u) << out_.text;
  EXPECT_NE(out_.text.find("\"stopped\": false, \"complete\": true, \"unread_count\": 0, \"unread\": []}\n"),
            std::string::npos);
}

TEST_F(Commands, ScanGoesOnPastWhatItCannotReadAndSaysSoOnStandardError) {
  memory_.addFile(kRoot + "\\closed\\inside.txt");
  memory_.addFault(kRoot + "\\closed", platform::Fault::ListDenied);
  memory_.addFault(kInLongFolder, platform::Fault::OpenLocked);
  EXPECT_EQ(run({"scan", kRoot, "--format", "csv"}), exit_code::kIncomplete);
  EXPECT_EQ(err_.text.rfind("⚠ Cannot access: " + kRoot + "\\closed (error: open " + kRoot + "\\closed: Access is denied.)\n", 0), 0u)
      << err_.text;
  EXPECT_NE(out_.text.find(kInLongFolder + ",263,file,7,true,open \\\\?\\" + kInLongFolder), std::string::npos)
      << out_.text;
  EXPECT_NE(out_.text.find(kLongFile + ",264,file,5,false,\r\n"), std::string::npos);
}

// A folder it could not read leaves the scan incomplete whatever it found: its own exit code, the folder
// in every report (csv has no room for it: standard error), and never "nothing found".
TEST_F(Commands, AnIncompleteScanHasItsOwnExitCodeAndNamesWhatItCouldNotRead) {
  memory_.addFile(kRoot + "\\closed\\" + std::string(260, 'h'));
  memory_.addFault(kRoot + "\\closed", platform::Fault::ListDenied);
  memory_.addFile("C:\\calm\\a.txt", 1);
  memory_.addDirectory("C:\\calm\\shut");
  memory_.addFault("C:\\calm\\shut", platform::Fault::ListDenied);
  const std::string closedLine = "⚠ Cannot access: " + kRoot + "\\closed (error: open " + kRoot +
                                 "\\closed: Access is denied.)\n";
  const std::string incomplete = "⚠ Scan incomplete: 1 folder could not be read; its contents were not checked.\n";
  struct Case {
    std::string root;
    std::string format;
    std::vector<std::string> inReport;
  };
  const Case cases[] = {
      {kRoot, "text",
       {"\nTotal items: 3\nScan incomplete: 1 folder could not be read; its contents were not checked\n"
        "  Not read: " + kRoot + "\\closed (error: open " + kRoot + "\\closed: Access is denied.)\n\nPath: "}},
      {"C:\\calm", "text",
       {"\nTotal items: 0\nScan incomplete: 1 folder could not be read; its contents were not checked\n"
        "  Not read: C:\\calm\\shut (error: open C:\\calm\\shut: Access is denied.)\n\n"}},
      {kRoot, "json",
       {"\"stopped\": false, \"complete\": false, \"unread_count\": 1, \"unread\": [\n  {\"path\": \"C:\\\\data\\\\closed\", "
        "\"type\": \"directory\", \"error\": \"open C:\\\\data\\\\closed: Access is denied.\"}\n]}\n"}},
      {"C:\\calm", "json", {"\"finds\": [], ", "\"complete\": false, \"unread_count\": 1, "}},
      {kRoot, "csv", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " " + c.format);
    EXPECT_EQ(run({"scan", c.root, "--format", c.format, "--quiet"}), exit_code::kIncomplete);
    for (const std::string& text : c.inReport) EXPECT_NE(out_.text.find(text), std::string::npos) << out_.text;
    EXPECT_TRUE(err_.text.ends_with(incomplete)) << err_.text;
    if (c.root == kRoot) {
      EXPECT_EQ(err_.text.rfind(closedLine, 0), 0u) << err_.text;
    }
  }
  // Complete, the same tree scanned below the folder it could not read says nothing of the kind.
  memory_.clearFaults("C:\\calm\\shut");
  EXPECT_EQ(run({"scan", "C:\\calm", "--format", "json", "--quiet"}), exit_code::kDone);
  EXPECT_NE(out_.text.find("\"stopped\": false, \"complete\": true, \"unread_count\": 0, \"unread\": []}\n"),
            std::string::npos)
      << out_.text;
  EXPECT_EQ(err_.text, "");
}

TEST_F(Commands, ARootThatCannotBeListedIsNotReportedAsHavingNothingInIt) {
  memory_.addFault(kRoot, platform::Fault::ListDenied);
  for (const char* command : {"scan", "delete"}) {
    EXPECT_EQ(run({command, kRoot, std::string(command) == "delete" ? "--yes" : "--quiet"}), 2) << command;
    EXPECT_EQ(err_.text.rfind("⚠ Cannot access: " + kRoot + " (error: open " + kRoot + ": Access is denied.)\n", 0), 0u)
        << err_.text;
  }
  EXPECT_EQ(entries(), entries_);
}

struct BadRoot {
  std::string root;
  std::string message;
};

TEST_F(Commands, AFolderThatCannotBeScannedIsRefusedWithTheWindowsMessage) {
  const BadRoot cases[] = {
      {"", "Missing Folder: Please choose a folder first.\n"},
      {"C:\\nowhere", "Error: cannot access folder: GetFileAttributesEx C:\\nowhere: The system cannot find the file specified.\n"},
      {kShortFile, "Invalid Folder: That path is not a directory.\n"},
      // An argument is a name as it stands: white space around it is part of it, not trimmed away.
      {kRoot + "\t", "Error: cannot access folder: GetFileAttributesEx " + kRoot + "\t: The system cannot find the file specified.\n"},
  };
  for (const BadRoot& bad : cases) {
    for (const char* command : {"scan", "delete"}) {
      EXPECT_EQ(run({command, bad.root, std::string(command) == "delete" ? "--yes" : "--quiet"}), 2)
          << command << " " << bad.root;
      EXPECT_EQ(err_.text, bad.message) << command << " " << bad.root;
      EXPECT_EQ(out_.text, "");
    }
  }
}

TEST_F(Commands, UsageErrorsExplainAndEndWithTwo) {
  EXPECT_EQ(run({"scan", kRoot, "--format", "xml"}), 2);
  EXPECT_EQ(err_.text.rfind("tessvane-cli: unknown format \"xml\" (text, csv or json)\nusage: tessvane-cli scan ROOT", 0), 0u);
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(out_.text.find("Exit codes:"), std::string::npos);
  EXPECT_EQ(entries(), entries_);
}

TEST_F(Commands, AnOutputThatCannotBeCreatedIsRefusedBeforeTheScan) {
  memory_.addFile("C:\\out");
  EXPECT_EQ(run({"scan", kRoot, "--output", "C:\\out\\report.txt"}), 2);
  EXPECT_EQ(err_.text.rfind("Error: cannot write the report: ", 0), 0u) << err_.text;
}

TEST_F(Commands, AReportThatFailsToWriteEndsWithTwo) {
  memory_.addFile("C:\\full.csv");
  memory_.addFault("C:\\full.csv", platform::Fault::WriteFails);
  EXPECT_EQ(run({"scan", kRoot, "--format", "csv", "--output", "C:\\full.csv"}), 2);
  EXPECT_NE(err_.text.find("Error: cannot write the report: "), std::string::npos) << err_.text;
}

TEST_F(Commands, DeleteYesRemovesEveryFindAndNothingElse) {
  EXPECT_EQ(run({"delete", kRoot, "--yes"}), 0);
  EXPECT_EQ(entries(), entriesWithout({kLongFolder, kLongFile}));
  EXPECT_EQ(out_.text,
            "Deleting all 3 items...\n\n\n\n=== Deletion Summary ===\nTotal items: 3\nSucceeded: 3\nFailed: 0\n\n"
            "✓ All items successfully deleted!\n");
  EXPECT_EQ(questions_, 0);
}

TEST_F(Commands, DeleteWithAFilterRemovesOnlyTheMatchingFinds) {
  EXPECT_EQ(run({"delete", kRoot, "--yes", "--filter", "X.TXT"}), 0);
  EXPECT_EQ(entries(), entriesWithout({kLongFile}));
  EXPECT_NE(out_.text.find("Total items: 1\nSucceeded: 1\n"), std::string::npos) << out_.text;

  EXPECT_EQ(run({"delete", kRoot, "--yes", "--filter", "no such name"}), 0);
  EXPECT_EQ(out_.text, "No long-path item matches the filter. Nothing to delete.\n");
  EXPECT_EQ(entries(), entriesWithout({kLongFile}));
}

// A script's filter means exactly what it says: white space around it is part of the text to match, so
// that "report " does not take the neighbour "report" along, and the dry run lists what the run deletes.
TEST_F(Commands, AFilterIsTakenAsWrittenWhiteSpaceIncluded) {
  const std::string spaced = kNearlyLong + "\\report ";
  const std::string plain = kNearlyLong + "\\report";
  // The extended form keeps a name's trailing space, which the plain form would cut.
  memory_.addFile("\\\\?\\" + spaced, 1);
  memory_.addFile(plain, 1);
  entries_ = entries();

  EXPECT_EQ(run({"delete", kRoot, "--dry-run", "--filter", "REPORT "}), 1);
  EXPECT_EQ(out_.text, "Would delete 1 item(s):\n" + spaced + "\n");
  EXPECT_EQ(run({"delete", kRoot, "--yes", "--filter", "REPORT "}), 0);
  const std::vector<std::string> left = entries();
  EXPECT_EQ(left, entriesWithout({spaced}));
  EXPECT_NE(std::find(left.begin(), left.end(), plain), left.end());

  EXPECT_EQ(run({"delete", kRoot, "--yes", "--filter", " report"}), 0);
  EXPECT_EQ(out_.text, "No long-path item matches the filter. Nothing to delete.\n");
  EXPECT_EQ(entries(), entriesWithout({spaced}));
}

TEST_F(Commands, DryRunListsWhatWouldGoTouchesNothingAndNeedsNoAdministrator) {
  admin_ = false;
  EXPECT_EQ(run({"delete", kRoot, "--dry-run", "--filter", "fff"}), 1);
  EXPECT_EQ(out_.text, "Would delete 2 item(s):\n" + kLongFolder + "\n" + kInLongFolder + "\n");
  EXPECT_EQ(entries(), entries_);
  EXPECT_EQ(questions_, 0);
}

TEST_F(Commands, DeleteRefusesWithoutAdministratorOrWithoutATerminalToAsk) {
  admin_ = false;
  EXPECT_EQ(run({"delete", kRoot, "--yes"}), 2);
  EXPECT_NE(err_.text.find("administrator"), std::string::npos);
  admin_ = true;
  EXPECT_EQ(run({"delete", kRoot}), 2);
  EXPECT_NE(err_.text.find("Add --yes"), std::string::npos);
  EXPECT_EQ(questions_, 0);
  EXPECT_EQ(entries(), entries_);
}

struct Answer {
  std::optional<std::string> typed;
  int exitCode;
  bool deleted;
};

TEST_F(Commands, OnATerminalDeleteAsksAndOnlyYesGoesOn) {
  stdinIsTerminal_ = true;
  const Answer answers[] = {
      {"", 2, false}, {"n", 2, false}, {"yes please", 2, false}, {std::nullopt, 2, false},
      {" Y ", 0, true}, {"yes", 0, true},
  };
  for (const Answer& answer : answers) {
    memory_.addFile(kLongFile, 5);
    memory_.addFile(kInLongFolder, 7);
    answer_ = answer.typed;
    questions_ = 0;
    EXPECT_EQ(run({"delete", kRoot}), answer.exitCode) << answer.typed.value_or("(end of input)");
    EXPECT_EQ(questions_, 1);
    EXPECT_EQ(err_.text.rfind(kWalked + "Delete 3 item(s)? This action cannot be undone! [y/N] ", 0), 0u) << err_.text;
    EXPECT_EQ(entries(), answer.deleted ? entriesWithout({kLongFolder, kLongFile}) : entries_)
        << answer.typed.value_or("(end of input)");
  }
}

TEST_F(Commands, AFolderAboveTheRootReplacedByALinkWhileTheQuestionWaitsLeadsNowhereOutsideTheTree) {
  const std::string root = "C:\\top\\data";
  const std::string copy = "C:\\elsewhere\\data";
  for (const std::string& at : {root, copy}) memory_.addFile(at + "\\" + std::string(250, 'n') + "\\x.txt", 5);
  const auto copyEntries = [this, &copy] {
    std::vector<std::string> below;
    for (const std::string& entry : entries()) {
      if (entry.starts_with(copy)) below.push_back(entry);
    }
    return below;
  };
  const auto copyBefore = copyEntries();
  // Asked on a terminal; the folder is replaced before the answer comes.
  Services services{memory_, clock_, true, stop_, out_, err_, true, false,
                    [this]() -> std::optional<std::string> {
                      EXPECT_TRUE(memory_.removeTree("C:\\top").ok());
                      memory_.addLink("C:\\top", "C:\\elsewhere");
                      return "y";
                    },
                    {}};
  EXPECT_EQ(runCommandLine({"delete", root}, services), 1);
  EXPECT_EQ(copyEntries(), copyBefore);
  EXPECT_NE(out_.text.find("Succeeded: 0\nFailed: 2\n"), std::string::npos) << out_.text;
}

// The scan lists the real tree; a folder above the root led to a look-alike just before the walk opened
// the root, and does again when the answer comes. What is deleted is what was listed, or nothing.
TEST_F(Commands, ALookAlikeBehindTheRootsPathBeforeTheWalkIsNeverDeleted) {
  const std::string name = std::string(250, 'n');
  memory_.addFile("C:\\real\\data\\" + name + "\\x.txt", 5);
  memory_.addFile("C:\\alike\\data\\" + name + "\\x.txt", 5);
  memory_.addFile("C:\\alike\\data\\" + name + "\\never-listed", 5);
  const auto pointTopAt = [this](const char* target) {
    if (memory_.exists("C:\\top") && !memory_.removeEntry("C:\\top").ok()) FAIL() << "C:\\top stays";
    memory_.addLink("C:\\top", target);
  };
  pointTopAt("C:\\alike");
  // The scan's first reading of the clock comes after the root was looked at, before the walk.
  clock_.onReading = [&, swapped = false]() mutable {
    if (!swapped) pointTopAt("C:\\real");
    swapped = true;
  };
  const std::vector<std::string> before = entries();
  Services services{memory_, clock_, true, stop_, out_, err_, true, false,
                    [&]() -> std::optional<std::string> {
                      pointTopAt("C:\\alike");
                      return "y";
                    },
                    {}};
  EXPECT_EQ(runCommandLine({"delete", "C:\\top\\data"}, services), 1);
  EXPECT_EQ(entries(), before);
  // The long folder and its file, both listed in the real tree.
  EXPECT_NE(out_.text.find("Total items: 2\nSucceeded: 0\nFailed: 2\n"), std::string::npos) << out_.text;
  EXPECT_NE(out_.text.find("Not followed, since the scanned folder's path now leads to another folder."),
            std::string::npos)
      << out_.text;
}

// While the question waits, a listed file becomes a folder of files and a listed folder another folder:
// neither is touched, and the rest goes.
TEST_F(Commands, EntriesReplacedWhileTheQuestionWaitsAreRefusedAndLeftAlone) {
  const std::string unlisted = kLongFile + "\\never-listed";
  const std::string otherInner = kLongFolder + "\\other";
  Services services{memory_, clock_, true, stop_, out_, err_, true, false,
                    [&]() -> std::optional<std::string> {
                      EXPECT_TRUE(memory_.removeTree("\\\\?\\" + kLongFile).ok());
                      EXPECT_TRUE(memory_.removeTree("\\\\?\\" + kLongFolder).ok());
                      memory_.addFileWithContents(unlisted, "never listed");
                      memory_.addFileWithContents(otherInner, "never listed");
                      return "y";
                    },
                    {}};
  EXPECT_EQ(runCommandLine({"delete", kRoot}, services), 1);
  EXPECT_EQ(memory_.fileContents(unlisted), "never listed");
  EXPECT_EQ(memory_.fileContents(otherInner), "never listed");
  for (const std::string& find : {kLongFolder, kLongFile}) {
    EXPECT_NE(out_.text.find("✗ " + find + "\n  Error: remove \\\\?\\" + find +
                             ": Not deleted, since another entry now stands where the listed one was."),
              std::string::npos)
        << out_.text;
  }
  // The folder's listed file went with the folder it was in: nothing stands under its name now.
  EXPECT_NE(out_.text.find("Total items: 3\nSucceeded: 1\nFailed: 2\n"), std::string::npos) << out_.text;
}

// A root that is a find itself (a "\\?\\" or "\\.\\" root, where every entry is one) goes by its
// path. While the question waits a folder above the root is replaced by a link to a folder outside the
// tree that holds a *file* under the root's name: no folder is there to compare with the scanned one,
// and whatever the path leads to must still not be deleted.
TEST_F(Commands, AFileOutsideTheTreeBehindARootThatIsAFindIsNeverDeleted) {
  struct Case {
    std::string root;       // as given
    std::string outside;    // where the root's path leads after the swap: a file
  };
  const std::vector<Case> cases{
      {"\\\\?\\C:\\top\\data", "C:\\elsewhere\\data"},
      {"\\\\.\\C:\\top\\data", "C:\\elsewhere\\data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    platform::MemoryFileSystem memory;
    const std::string real = c.root.substr(4);
    memory.addFileWithContents(real + "\\f.txt", "listed");
    memory.addFileWithContents("\\\\?\\" + c.outside, "canary: outside the tree, never listed");
    StringStream out{"standard output"};
    StringStream err{"standard error"};
    Services services{memory, clock_, true, stop_, out, err, true, false,
                      [&]() -> std::optional<std::string> {
                        EXPECT_TRUE(memory.removeTree("C:\\top").ok());
                        memory.addLink("C:\\top", "C:\\elsewhere");
                        return "y";
                      },
                      {}};
    EXPECT_EQ(runCommandLine({"delete", c.root}, services), 1);
    EXPECT_EQ(memory.fileContents("\\\\?\\" + c.outside), "canary: outside the tree, never listed") << out.text;
  }
}

// An extended root that is a link to a folder: the walk lists the link alone, as a find that is no
// folder. While the question waits the link becomes a folder of files: they were never listed.
TEST_F(Commands, ALinkRootThatBecameAFolderOfFilesAtTheQuestionKeepsItsFiles) {
  platform::MemoryFileSystem memory;
  memory.addFileWithContents("C:\\real\\f.txt", "listed nowhere either");
  memory.addLink("C:\\top\\data", "C:\\real");
  StringStream out{"standard output"};
  StringStream err{"standard error"};
  Services services{memory, clock_, true, stop_, out, err, true, false,
                    [&]() -> std::optional<std::string> {
                      EXPECT_TRUE(memory.removeEntry("C:\\top\\data").ok());
                      memory.addFileWithContents("C:\\top\\data\\never-listed", "never listed");
                      return "y";
                    },
                    {}};
  EXPECT_EQ(runCommandLine({"delete", "\\\\?\\C:\\top\\data"}, services), 1);
  EXPECT_EQ(memory.fileContents("C:\\top\\data\\never-listed"), "never listed") << out.text;
}

TEST_F(Commands, DeleteEndsWithOneWhenARemovalFails) {
  memory_.addFault(kLongFile, platform::Fault::RemoveDenied);
  EXPECT_EQ(run({"delete", kRoot, "--yes"}), 1);
  EXPECT_NE(out_.text.find("Succeeded: 2\nFailed: 1\n\nFailed items:\n✗ " + kLongFile + "\n  Error: "),
            std::string::npos)
      << out_.text;
  EXPECT_EQ(entries(), entriesWithout({kLongFolder}));
}

// Ctrl+C at the scan's hundredth entry: its first reading of the clock starts it, the second comes
// with that entry.
void pressCtrlCAtTheHundredthEntry(SteppingClock& clock, std::atomic<bool>& stop) {
  clock.onReading = [&clock, &stop, readings = 0]() mutable {
    if (++readings == 2) {
      stop = true;
      clock.onReading = nullptr;
    }
  };
}

TEST_F(Commands, CtrlCDuringAScanReportsWhatWasFoundAsStopped) {
  // Walked after the long folder and before the folder with the long file.
  for (int i = 0; i < 150; ++i) memory_.addFile(kRoot + "\\many\\" + std::to_string(i));
  pressCtrlCAtTheHundredthEntry(clock_, stop_);
  EXPECT_EQ(run({"scan", kRoot, "--format", "json"}), 130);
  EXPECT_NE(out_.text.find("\"path\": \"C:\\\\data\\\\FFF"), std::string::npos) << out_.text;
  EXPECT_EQ(out_.text.find("x.txt"), std::string::npos) << out_.text;
  EXPECT_NE(out_.text.find("\"scanned\": 100, "), std::string::npos) << out_.text;
  EXPECT_NE(out_.text.find("\"stopped\": true, \"complete\": false, \"unread_count\": 0, \"unread\": []}\n"),
            std::string::npos)
      << out_.text;
  EXPECT_NE(err_.text.find("Scan stopped by user."), std::string::npos);

  // The text report says it covers only what was scanned before the stop.
  pressCtrlCAtTheHundredthEntry(clock_, stop_);
  stop_ = false;
  EXPECT_EQ(run({"scan", kRoot}), 130);
  EXPECT_NE(out_.text.find("\nTotal items: 2\nScan stopped by user: only what was scanned before Stop is listed\n\nPath: "),
            std::string::npos)
      << out_.text;
}

TEST_F(Commands, CtrlCDuringTheScanOfADeleteDeletesNothing) {
  for (int i = 0; i < 150; ++i) memory_.addFile(kRoot + "\\many\\" + std::to_string(i));
  const auto before = entries();
  pressCtrlCAtTheHundredthEntry(clock_, stop_);
  EXPECT_EQ(run({"delete", kRoot, "--yes"}), 130);
  EXPECT_EQ(entries(), before);
}

TEST_F(Commands, CtrlCDuringADeletionStopsAfterTheEntryAtHandAndSummarises) {
  // Pressed while the first find is being deleted, as the progress line announces it.
  stderrIsTerminal_ = true;
  clock_.step = std::chrono::seconds(1);
  err_.onWrite = [this](std::string_view text) {
    if (text.find("Deleting 1 of 3...") != std::string_view::npos) stop_ = true;
  };
  EXPECT_EQ(run({"delete", kRoot, "--yes"}), 130);
  // Deleted in the list's order: the long folder (with what is in it) went, the file is still there.
  EXPECT_EQ(entries(), entriesWithout({kLongFolder}));
  EXPECT_NE(out_.text.find("⚠ Deletion stopped by user.\n\n\n=== Deletion Summary ===\nTotal items: 1\nSucceeded: 1\n"),
            std::string::npos)
      << out_.text;
}

TEST_F(Commands, ProgressIsOneLineOnATerminalRewrittenInPlaceAndGoneAtTheEnd) {
  for (int i = 0; i < 250; ++i) memory_.addFile(kRoot + "\\many\\" + std::to_string(i));
  clock_.step = std::chrono::seconds(1);

  stderrIsTerminal_ = false;
  EXPECT_EQ(run({"scan", kRoot, "--format", "csv"}), 1);
  EXPECT_EQ(err_.text, kWalked);

  stderrIsTerminal_ = true;
  EXPECT_EQ(run({"scan", kRoot, "--format", "csv", "--quiet"}), 1);
  EXPECT_EQ(err_.text, "");

  EXPECT_EQ(run({"scan", kRoot, "--format", "csv"}), 1);
  // After the progress, which is gone, the line that says where the entries came from.
  ASSERT_TRUE(err_.text.ends_with(kWalked)) << err_.text;
  err_.text.resize(err_.text.size() - kWalked.size());
  EXPECT_EQ(err_.text.rfind("\rScanned 100 items (", 0), 0u) << err_.text;
  EXPECT_NE(err_.text.find(" items/sec), 2 found"), std::string::npos) << err_.text;
  EXPECT_NE(err_.text.find("\rScanned 200 items ("), std::string::npos) << err_.text;
  EXPECT_EQ(err_.text.find('\n'), std::string::npos) << err_.text;
  EXPECT_EQ(err_.text.back(), '\r');
  // The report itself is untouched by it.
  EXPECT_EQ(out_.text.find("Scanned"), std::string::npos);
}

TEST_F(Commands, ProgressIsDrawnAtMostFourTimesASecond) {
  for (int i = 0; i < 1000; ++i) memory_.addFile(kRoot + "\\many\\" + std::to_string(i));
  stderrIsTerminal_ = true;
  clock_.step = std::chrono::milliseconds(1);  // every reading a millisecond later: far too often
  EXPECT_EQ(run({"scan", kRoot, "--format", "csv"}), 1);
  std::size_t lines = 0;
  for (std::size_t at = err_.text.find("\rScanned"); at != std::string::npos; at = err_.text.find("\rScanned", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << err_.text;
}

}  // namespace
}  // namespace tessvane::cli

namespace tessvane::cli {
namespace {

// move and restore: the finds go into a short folder with a record, and come back from it.
class MoveCommands : public Commands {
 protected:
  void SetUp() override {
    memory_.addDirectory("C:\\short");
    clock_.local = platform::LocalDateTime{2026, 12, 17, 23, 59, 1};
  }
  const std::string record_ = "C:\\short\\tessvane-moves-20261217_235901.jsonl";
};

TEST_F(MoveCommands, MoveYesMovesEveryFindAndRestorePutsThemBack) {
  EXPECT_EQ(run({"move", kRoot, "--to", "C:\\short", "--yes"}), 0) << err_.text;
  EXPECT_NE(out_.text.find("→ Moved: " + kLongFolder + " to C:\\short\\" + std::string(253, 'F')), std::string::npos)
      << out_.text;
  EXPECT_NE(out_.text.find("Record: " + record_), std::string::npos) << out_.text;
  EXPECT_FALSE(memory_.exists(kLongFile));
  EXPECT_TRUE(memory_.exists("C:\\short\\x.txt"));
  EXPECT_TRUE(memory_.exists("C:\\short\\" + std::string(253, 'F') + "\\f"));

  EXPECT_EQ(run({"restore", record_, "--dry-run"}), 1);
  EXPECT_NE(out_.text.find("Would restore 2 item(s):\nC:\\short\\x.txt -> " + kLongFile), std::string::npos)
      << out_.text;
  EXPECT_EQ(run({"restore", record_, "--yes"}), 0) << err_.text << out_.text;
  std::vector<std::string> expected = entries_;
  expected.push_back("C:\\short");
  expected.push_back(record_);
  expected.push_back("C:\\short\\tessvane-moves-20261217_235901.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(), expected);
  // Twice: nothing changes, nothing fails.
  EXPECT_EQ(run({"restore", record_, "--yes"}), 0);
  EXPECT_NE(out_.text.find("Back already: 2\nNot there any more: 0"), std::string::npos) << out_.text;
  EXPECT_EQ(entries(), expected);
}

TEST_F(MoveCommands, MoveKeepsDeletesRulesAndRefusesADestinationItWouldTakeAlong) {
  const std::vector<std::string> before = entries();
  const struct {
    std::vector<std::string> arguments;
    bool admin;
    int exitCode;
    std::string said;
  } cases[] = {
      {{"move", kRoot}, true, 2, "move needs --to DEST"},
      {{"move", kRoot, "--to", "C:\\short", "--yes"}, false, 2, "Moving needs administrator rights"},
      {{"move", kRoot, "--to", "C:\\short"}, true, 2, "Nothing moved: there is no terminal"},
      {{"move", kRoot, "--to", kLongFolder + "\\sub", "--yes"}, true, 2, "which is to be moved"},
      {{"move", kRoot, "--to", "C:\\nowhere", "--yes"}, true, 2, "cannot move there"},
      {{"move", kRoot, "--to", "C:\\short", "--bogus"}, true, 2, "move has no option --bogus"},
      {{"restore"}, true, 2, "restore needs a RECORD file"},
  };
  for (const auto& c : cases) {
    admin_ = c.admin;
    EXPECT_EQ(run(c.arguments), c.exitCode) << c.said;
    EXPECT_NE(err_.text.find(c.said), std::string::npos) << err_.text;
    EXPECT_EQ(entries(), before) << c.said;
  }
}

TEST_F(MoveCommands, OnATerminalMoveAsksWithTheCountAndTheDestination) {
  stdinIsTerminal_ = true;
  answer_ = "n";
  const std::vector<std::string> before = entries();
  EXPECT_EQ(run({"move", kRoot, "--to", "C:\\short"}), 2);
  EXPECT_NE(err_.text.find("Move 3 item(s) to C:\\short? [y/N] "), std::string::npos) << err_.text;
  EXPECT_EQ(entries(), before);
}

}  // namespace
}  // namespace tessvane::cli

// Move runs and their way back over the in-memory file system: what moves where, what the record holds,
// and that putting back leaves the tree as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "deletion/move_run.h"
#include "platform/error_text.h"
#include "platform/memory_file_system.h"

namespace tessvane::deletion {
namespace {

using platform::MemoryFileSystem;

// Finds as a scan lists them: their paths and what the walk saw of each.
class ScannedWork final : public Work {
 public:
  ScannedWork(platform::FileSystem& fs, const std::string& root, const std::vector<std::string>& relatives) {
    std::map<std::string, platform::ExpectedEntry> seen;
    const Status walked = fs.walk(root, [&](const platform::WalkEntry& entry) {
      const Result<platform::Attributes> attributes = entry.attributes();
      if (!attributes.ok()) return success();
      if (entry.path() == root) rootIdentity = attributes->identity;
      seen[std::string(entry.path())] = {attributes->identity, entry.isDirectory(), true};
      return success();
    });
    EXPECT_TRUE(walked.ok());
    for (const std::string& relative : relatives) {
      paths_.push_back(root + "\\" + relative);
      expected_.push_back(seen[paths_.back()]);
    }
  }
  [[nodiscard]] std::size_t size() const override { return paths_.size(); }
  [[nodiscard]] std::string_view path(std::size_t position) const override { return paths_[position]; }
  [[nodiscard]] platform::ExpectedEntry expected(std::size_t position) const override { return expected_[position]; }

  platform::EntryIdentity rootIdentity;

 private:
  std::vector<std::string> paths_;
  std::vector<platform::ExpectedEntry> expected_;
};

// Stops the run once it has reported `after` finds begun.
class Events final : public RunEvents {
 public:
  explicit Events(std::atomic<bool>& stop, std::size_t after = 0) : stop_(stop), after_(after) {}
  void progress(std::string status, std::string_view log) override {
    statuses.push_back(std::move(status));
    if (!log.empty()) logs.emplace_back(log);
    if (after_ != 0 && log.empty() && ++begun_ == after_) stop_ = true;
  }
  std::vector<std::string> statuses;
  std::vector<std::string> logs;

 private:
  std::atomic<bool>& stop_;
  std::size_t after_;
  std::size_t begun_ = 0;
};

const platform::LocalDateTime kNow{2026, 12, 17, 9, 5, 3};
const platform::RecordKey kKey(platform::RecordKey::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                           17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32});

// The record in `text`, which the test expects to carry its seals.
MoveRecord parsed(std::string_view text) {
  Result<MoveRecord> record = parseRecord(text, kKey);
  EXPECT_TRUE(record.ok()) << record.error().text;
  return record.ok() ? std::move(record).value() : MoveRecord{};
}
const std::string kRecord = "C:\\short\\tessvane-moves-20261217_090503.jsonl";
const std::string kIndex = "C:\\short\\tessvane-moves-20261217_090503.txt";

// A deep tree with long finds, a canary beside it, and an empty destination.
class MoveRunTest : public ::testing::Test {
 public:
  void SetUp() override {
    deep_ = "C:\\scan\\" + std::string(120, 'd') + "\\" + std::string(120, 'e');
    fs.addFileWithContents(deep_ + "\\report.txt", "report");
    fs.addFileWithContents(deep_ + "\\folder\\inner.txt", "inner");
    fs.addFileWithContents(deep_ + "\\folder\\nested\\deeper.txt", "deeper");
    fs.addFileWithContents(deep_ + "\\other.txt", "other");
    fs.addLink(deep_ + "\\link", "C:\\outside");
    fs.addFileWithContents("C:\\outside\\canary.txt", "canary");
    fs.addDirectory("C:\\short");
  }
  [[nodiscard]] std::string deepRelative(std::string_view name) const {
    return deep_.substr(std::string("C:\\scan\\").size()) + "\\" + std::string(name);
  }
  std::shared_ptr<ScannedWork> work(const std::vector<std::string>& names) {
    std::vector<std::string> relatives;
    for (const auto& name : names) relatives.push_back(deepRelative(name));
    return std::make_shared<ScannedWork>(fs, "C:\\scan", relatives);
  }
  MoveRun prepared(const std::shared_ptr<ScannedWork>& picked, const std::string& destination = "C:\\short") {
    MoveRun run;
    run.root = "C:\\scan";
    run.rootIdentity = picked->rootIdentity;
    run.destination = destination;
    run.work = picked;
    run.key = std::make_shared<const platform::RecordKey>(kKey);
    auto moves = openDestination(fs, run.root, run.rootIdentity, destination, *picked);
    EXPECT_TRUE(moves.ok()) << moves.error().text;
    if (moves.ok()) run.moves = std::move(moves).value();
    return run;
  }
  // Every entry with its contents, so that two states of the tree compare entry by entry.
  [[nodiscard]] std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> entries;
    for (const std::string& entry : fs.allEntries()) entries[entry] = fs.fileContents(entry).value_or("<not a file>");
    return entries;
  }

  MemoryFileSystem fs;
  std::atomic<bool> stop{false};

 private:
  std::string deep_;
};

TEST_F(MoveRunTest, ASelectionMovesWithARecordAndComesBackAsItWas) {
  const auto before = tree();
  // The folder's own finds come after it, as the list orders them: they go with it.
  auto picked = work({"folder", "folder\\inner.txt", "folder\\nested\\deeper.txt", "link", "report.txt"});
  MoveRun run = prepared(picked);
  Events events(stop);
  carryOut(run, fs, stop, events, kNow);

  EXPECT_EQ(run.succeeded, 5u);
  EXPECT_TRUE(run.failureLines.empty());
  EXPECT_EQ(run.moved, std::vector<bool>(5, true));
  EXPECT_EQ(run.recordPath, kRecord);
  EXPECT_EQ(fs.fileContents("C:\\short\\folder\\nested\\deeper.txt"), "deeper");
  EXPECT_EQ(fs.fileContents("C:\\short\\report.txt"), "report");
  EXPECT_TRUE(fs.exists("C:\\short\\link"));
  EXPECT_EQ(fs.fileContents("C:\\outside\\canary.txt"), "canary");
  EXPECT_EQ(fs.fileContents(deepRelative("other.txt").insert(0, "C:\\scan\\")), "other");
  ASSERT_EQ(events.logs.size(), 3u);
  EXPECT_EQ(events.logs[2], "→ Moved: " + std::string(picked->path(4)) + " to C:\\short\\report.txt\n");
  EXPECT_EQ(events.statuses.back(), "Moving 5 of 5...");

  const MoveRecord record = parsed(*fs.fileContents(kRecord));
  ASSERT_EQ(record.lines.size(), 3u);
  EXPECT_EQ(record.lines[0].kind, "folder");
  EXPECT_EQ(record.lines[1].kind, "link");
  EXPECT_EQ(record.lines[2].from, picked->path(4));
  EXPECT_EQ(record.lines[2].to, "C:\\short\\report.txt");
  EXPECT_EQ(record.lines[2].identity, picked->expected(4).identity);
  EXPECT_EQ(endNotice(run).title, "Success");

  Result<RestoreRun> restore = openRecord(fs, kRecord, kKey);
  ASSERT_TRUE(restore.ok()) << restore.error().text;
  Events restoreEvents(stop);
  carryOut(*restore, fs, stop, restoreEvents);
  EXPECT_EQ(restore->restored, 3u);
  EXPECT_TRUE(restore->failureLines.empty());
  // Newest first.
  EXPECT_EQ(restoreEvents.logs[0], "← Restored: C:\\short\\report.txt to " + std::string(picked->path(4)) + "\n");
  auto after = tree();
  // The destination holds only the record and its list for people.
  EXPECT_EQ(after.erase(kRecord), 1u);
  ASSERT_EQ(after.count(kIndex), 1u);
  EXPECT_NE(after[kIndex].find("report.txt  <-  " + std::string(picked->path(4)) + "\r\n"), std::string::npos)
      << after[kIndex];
  after.erase(kIndex);
  EXPECT_EQ(after, before);

  // Again: nothing there to put back, nothing changes.
  Result<RestoreRun> again = openRecord(fs, kRecord, kKey);
  ASSERT_TRUE(again.ok());
  carryOut(*again, fs, stop, restoreEvents);
  EXPECT_EQ(again->restored, 0u);
  EXPECT_EQ(again->alreadyBack, 3u);  // what is back in its place is told apart from what is gone
  EXPECT_EQ(again->absent, 0u);
  EXPECT_TRUE(again->failureLines.empty());
  auto afterAgain = tree();
  afterAgain.erase(kRecord);
  afterAgain.erase(kIndex);
  EXPECT_EQ(afterAgain, before);
}

TEST_F(MoveRunTest, ATakenNameGetsTheNextNumberBeforeItsExtension) {
  fs.addFileWithContents("C:\\short\\report.txt", "mine");
  fs.addFileWithContents("C:\\short\\report (2).txt", "mine too");
  fs.addDirectory("C:\\short\\folder");
  MoveRun run = prepared(work({"report.txt", "folder"}));
  Events events(stop);
  carryOut(run, fs, stop, events, kNow);
  EXPECT_EQ(run.succeeded, 2u);
  EXPECT_EQ(fs.fileContents("C:\\short\\report.txt"), "mine");
  EXPECT_EQ(fs.fileContents("C:\\short\\report (2).txt"), "mine too");
  EXPECT_EQ(fs.fileContents("C:\\short\\report (3).txt"), "report");
  EXPECT_EQ(fs.fileContents("C:\\short\\folder (2)\\inner.txt"), "inner");

  Result<RestoreRun> restore = openRecord(fs, kRecord, kKey);
  ASSERT_TRUE(restore.ok());
  carryOut(*restore, fs, stop, events);
  EXPECT_EQ(restore->restored, 2u);
  EXPECT_EQ(fs.fileContents("C:\\short\\report.txt"), "mine");
  EXPECT_TRUE(fs.exists("C:\\short\\folder"));
  EXPECT_FALSE(fs.exists("C:\\short\\folder (2)"));
}

TEST(NumberedName, GoesBeforeTheExtension) {
  const struct {
    std::string name;
    std::size_t n;
    std::string numbered;
  } cases[] = {{"report.txt", 2, "report (2).txt"}, {"archive.tar.gz", 3, "archive.tar (3).gz"},
               {"folder", 2, "folder (2)"}, {".profile", 2, ".profile (2)"}};
  for (const auto& c : cases) EXPECT_EQ(numberedName(c.name, c.n), c.numbered) << c.name;
}

TEST_F(MoveRunTest, StopEndsAfterTheFindAtHandAndTheDialogSaysHowFarItGot) {
  MoveRun run = prepared(work({"report.txt", "other.txt", "folder"}));
  Events events(stop, 1);
  carryOut(run, fs, stop, events, kNow);
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.succeeded, 1u);
  EXPECT_EQ(run.moved, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(fs.exists("C:\\short\\report.txt"));
  EXPECT_FALSE(fs.exists("C:\\short\\other.txt"));
  const Notice notice = endNotice(run);
  EXPECT_EQ(notice.title, "Move Stopped");
  EXPECT_NE(notice.message.find("Stopped after 1 of 3 item(s)."), std::string::npos) << notice.message;
  EXPECT_EQ(parsed(*fs.fileContents(kRecord)).lines.size(), 1u);
}

TEST_F(MoveRunTest, ADestinationTheMoveWouldTakeWithItOrOnAnotherVolumeIsRefusedBeforeAnythingMoves) {
  const auto before = tree();
  fs.addDirectory("D:\\elsewhere");
  const auto picked = work({"folder", "report.txt"});
  const struct {
    std::string destination;
    std::uint32_t code;
  } cases[] = {{picked->path(0).data(), platform::win32_error::kInvalidParameter},
               {std::string(picked->path(0)) + "\\nested", platform::win32_error::kInvalidParameter},
               {"D:\\elsewhere", platform::win32_error::kNotSameDevice}};
  for (const auto& c : cases) {
    auto moves = openDestination(fs, "C:\\scan", picked->rootIdentity, c.destination, *picked);
    ASSERT_FALSE(moves.ok()) << c.destination;
    EXPECT_EQ(moves.error().code, c.code) << moves.error().text;
  }
  auto after = tree();
  after.erase("D:\\elsewhere");
  EXPECT_EQ(after, before);
}

// The same refusal where the destination's path is a link into a folder to be moved: what counts is the
// folder the destination's handle is open on, not how its path is spelled.
TEST_F(MoveRunTest, ADestinationReachedThroughALinkIntoAFolderToBeMovedIsRefusedBeforeAnythingMoves) {
  const auto picked = work({"folder", "report.txt"});
  fs.addLink("C:\\elsewhere", std::string(picked->path(0)) + "\\nested");
  const auto before = tree();
  auto moves = openDestination(fs, "C:\\scan", picked->rootIdentity, "C:\\elsewhere", *picked);
  ASSERT_FALSE(moves.ok()) << "a destination inside a folder to be moved was accepted";
  EXPECT_EQ(moves.error().code, platform::win32_error::kInvalidParameter) << moves.error().text;
  EXPECT_EQ(tree(), before);
}

// Records as a crash leaves them: lines of the record, up to where writing stopped.
std::string firstLines(const std::string& text, std::size_t lines) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < lines; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

TEST_F(MoveRunTest, EveryMoveIsInTheRecordOnTheDiskBeforeItIsReportedMade) {
  // Twelve finds: plans go out in growing groups, the lines of moves made with the next plans.
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back("many\\f" + std::to_string(i) + ".txt");
    fs.addFileWithContents("C:\\scan\\" + deepRelative(names.back()), std::to_string(i));
  }
  auto picked = work(names);
  MoveRun run = prepared(picked);
  // What a crash at each report would leave: the record as written so far.
  class Checking final : public RunEvents {
   public:
    Checking(MemoryFileSystem& fs, const Work& work) : fs_(fs), work_(work) {}
    void progress(std::string, std::string_view log) override {
      if (!log.starts_with("→ Moved: ")) return;
      const MoveRecord record = parsed(fs_.fileContents(kRecord).value_or(""));
      EXPECT_FALSE(record.ended);
      const std::string_view from = work_.path(reported_);
      const bool held = std::any_of(record.lines.begin(), record.lines.end(), [&](const MoveRecordLine& line) {
        return line.from == from && line.identity == work_.expected(reported_).identity &&
               line.to == "C:\\short\\" + std::string(from.substr(from.rfind('\\') + 1));
      });
      EXPECT_TRUE(held) << "move " << reported_ << " not on the disk when reported";
      ++reported_;
    }
    std::size_t reported_ = 0;

   private:
    MemoryFileSystem& fs_;
    const Work& work_;
  } checking(fs, *picked);
  carryOut(run, fs, stop, checking, kNow);
  EXPECT_EQ(checking.reported_, 12u);
  const MoveRecord record = parsed(*fs.fileContents(kRecord));
  EXPECT_TRUE(record.ended);
  ASSERT_EQ(record.lines.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_FALSE(record.lines[i].onlyPlanned) << i;
    EXPECT_EQ(record.lines[i].item, i);
  }
}

// A crash after the plans of the last two finds were written and half a line more: whether their moves
// were made the record cannot tell, so a restore looks, and only the entries moved go back.
class MoveRunCrashTest : public MoveRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MoveRunCrashTest, ARecordCutOffByACrashPutsBackWhatWasMovedAndLeavesWhatWasNot) {
  const bool lastTwoMoved = GetParam();
  const auto before = tree();
  MoveRun run = prepared(work({"report.txt", "other.txt", "folder"}));
  Events events(stop);
  carryOut(run, fs, stop, events, kNow);
  ASSERT_EQ(run.succeeded, 3u);
  const std::string full = *fs.fileContents(kRecord);
  // The record's own line; the plan of the first find; the first move made and the plans of the other
  // two; the other two moves made and the end.
  ASSERT_EQ(std::count(full.begin(), full.end(), '\n'), 8);
  const std::string written = firstLines(full, 5);
  ASSERT_TRUE(fs.removeEntry(kRecord).ok());
  fs.addFileWithContents(kRecord, written + full.substr(written.size(), 30));
  if (!lastTwoMoved) {
    ASSERT_TRUE(fs.removeEntry("C:\\short\\other.txt").ok());
    ASSERT_TRUE(fs.removeTree("C:\\short\\folder").ok());
    for (const auto& [path, contents] : before) {
      const bool ofTheLastTwo = path.ends_with("\\other.txt") || path.find("\\folder\\") != std::string::npos;
      if (ofTheLastTwo && contents != "<not a file>") fs.addFileWithContents(path, contents);
    }
  }

  Result<RestoreRun> restore = openRecord(fs, kRecord, kKey);
  ASSERT_TRUE(restore.ok());
  EXPECT_FALSE(restore->record.ended);
  ASSERT_EQ(restore->record.lines.size(), 3u);
  EXPECT_FALSE(restore->record.lines[0].onlyPlanned);
  EXPECT_TRUE(restore->record.lines[1].onlyPlanned);
  EXPECT_TRUE(restore->record.lines[2].onlyPlanned);
  EXPECT_EQ(restore->record.unreadable.size(), 1u);
  carryOut(*restore, fs, stop, events);
  EXPECT_EQ(restore->restored, lastTwoMoved ? 3u : 1u);
  EXPECT_EQ(restore->notMoved, lastTwoMoved ? 0u : 2u);
  EXPECT_TRUE(restore->failureLines.empty()) << summaryText(*restore);
  EXPECT_NE(summaryText(*restore).find("did not reach its end"), std::string::npos);
  auto after = tree();
  EXPECT_EQ(after.erase(kRecord), 1u);
  after.erase(kIndex);
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(LastTwo, MoveRunCrashTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Moved" : "NotMovedYet"; });

TEST_F(MoveRunTest, ARecordLargerThanAnyMoveWritesIsRefusedUnread) {
  MoveRun run = prepared(work({"report.txt"}));
  Events events(stop);
  carryOut(run, fs, stop, events, kNow);
  const std::size_t size = fs.fileContents(kRecord)->size();
  EXPECT_TRUE(openRecord(fs, kRecord, kKey, size).ok());
  const Result<RestoreRun> tooLarge = openRecord(fs, kRecord, kKey, size - 1);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error().code, platform::win32_error::kFileTooLarge) << tooLarge.error().text;
}

TEST_F(MoveRunTest, WhatCannotGoBackIsReportedAndLeftWhereItIs) {
  MoveRun run = prepared(work({"report.txt", "other.txt"}));
  Events events(stop);
  carryOut(run, fs, stop, events, kNow);
  // Its place was taken meanwhile; and the other one's parent folders are gone altogether.
  fs.addFileWithContents(std::string(run.work->path(0)), "newcomer");
  Result<RestoreRun> restore = openRecord(fs, kRecord, kKey);
  ASSERT_TRUE(restore.ok());
  carryOut(*restore, fs, stop, events);
  EXPECT_EQ(restore->restored, 1u);
  ASSERT_EQ(restore->failureLines.size(), 1u);
  EXPECT_NE(restore->failureLines[0].find(platform::usEnglishMessage(platform::win32_error::kAlreadyExists)),
            std::string::npos)
      << restore->failureLines[0];
  EXPECT_EQ(fs.fileContents(std::string(run.work->path(0))), "newcomer");
  EXPECT_EQ(fs.fileContents("C:\\short\\report.txt"), "report");
}

TEST_F(MoveRunTest, MissingFoldersOnTheWayBackAreMadeAgain) {
  MoveRun run = prepared(work({"folder\\nested\\deeper.txt"}));
  Events events(stop);
  carryOut(run, fs, stop, events, kNow);
  ASSERT_EQ(run.succeeded, 1u);
  ASSERT_TRUE(fs.removeTree("\\\\?\\C:\\scan\\" + std::string(120, 'd')).ok());
  Result<RestoreRun> restore = openRecord(fs, kRecord, kKey);
  ASSERT_TRUE(restore.ok());
  carryOut(*restore, fs, stop, events);
  EXPECT_EQ(restore->restored, 1u);
  EXPECT_EQ(fs.fileContents(std::string(run.work->path(0))), "deeper");
}

// The lines as a record holds them, each sealed under `key` in order after the record's own line.
std::string sealedRecord(const platform::RecordKey& key, const RecordHeader& header,
                         const std::vector<std::string>& lines) {
  RecordSealer sealer(key, header.id);
  std::string text = *sealer.seal(recordHeaderLine(header));
  for (const std::string& line : lines) text += *sealer.seal(line);
  return text;
}

// A record is a file in a folder others may write to. An edited line is not this program's: the whole
// record is refused. And should a sealed line ever disagree with itself, a restore still acts only on
// the place its question and its log name: nothing outside that path is made or moved.
TEST(RestoreOfAnEditedRecord, ALineWhoseWayBackDisagreesWithWhatItShowsPutsNothingAnywhere) {
  const std::string scanned = "C:\\scan\\" + std::string(250, 'd');
  const struct {
    const char* edit;
    std::function<void(MoveRecordLine&, const platform::EntryIdentity& outside)> apply;
    std::string planted;  // where the entry would land if the edited line were followed
  } cases[] = {
      {"another relative below the same root",
       [](MoveRecordLine& line, const platform::EntryIdentity&) { line.relative = "planted.txt"; },
       "C:\\scan\\planted.txt"},
      {"another root, known to the record",
       [](MoveRecordLine& line, const platform::EntryIdentity& outside) {
         line.root = "C:\\outside";
         line.rootIdentity = outside;
         line.relative = "deeper\\planted.txt";
       },
       "C:\\outside\\deeper\\planted.txt"},
      {"another root, no identity, with folders to make",
       [](MoveRecordLine& line, const platform::EntryIdentity&) {
         line.root = "C:\\outside";
         line.rootIdentity = {};
         line.relative = "made\\planted.txt";
       },
       "C:\\outside\\made\\planted.txt"},
      {"another entry of the destination than the one shown",
       [](MoveRecordLine& line, const platform::EntryIdentity&) { line.to = "C:\\short\\shown.txt"; }, ""},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fs;
    fs.addFileWithContents(scanned + "\\report.txt", "report");
    fs.addDirectory("C:\\outside\\deeper");
    fs.addDirectory("C:\\short");
    const auto picked = std::make_shared<ScannedWork>(fs, "C:\\scan", std::vector<std::string>{std::string(250, 'd') + "\\report.txt"});
    MoveRun run;
    run.root = "C:\\scan";
    run.rootIdentity = picked->rootIdentity;
    run.destination = "C:\\short";
    run.work = picked;
    run.key = std::make_shared<const platform::RecordKey>(kKey);
    auto moves = openDestination(fs, run.root, run.rootIdentity, run.destination, *picked);
    ASSERT_TRUE(moves.ok()) << moves.error().text;
    run.moves = std::move(moves).value();
    std::atomic<bool> stop{false};
    Events events(stop);
    carryOut(run, fs, stop, events, kNow);
    ASSERT_EQ(run.succeeded, 1u);

    const MoveRecord written = parsed(*fs.fileContents(kRecord));
    MoveRecordLine edited = written.lines.at(0);
    const Result<platform::EntryIdentity> outside = fs.folderIdentity("C:\\outside");
    ASSERT_TRUE(outside.ok());
    c.apply(edited, *outside);

    // Edited in place, its seal kept: not this program's line.
    const std::string original = *fs.fileContents(kRecord);
    std::string originalLine = recordLine(written.lines.at(0), RecordStep::kMoved);
    std::string editedLine = recordLine(edited, RecordStep::kMoved);
    originalLine.pop_back();  // the closing brace comes after the seal
    editedLine.pop_back();
    const std::size_t at = original.find(originalLine);
    ASSERT_NE(at, std::string::npos) << c.edit;
    std::string forged = original;
    forged.replace(at, originalLine.size(), editedLine);
    ASSERT_TRUE(fs.removeEntry(kRecord).ok());
    fs.addFileWithContents(kRecord, forged);
    const std::vector<std::string> before = fs.allEntries();
    const Result<RestoreRun> refused = openRecord(fs, kRecord, kKey);
    ASSERT_FALSE(refused.ok()) << c.edit;
    EXPECT_NE(refused.error().text.find("not a move record that Tessvane wrote"), std::string::npos)
        << refused.error().text;

    // Sealed as it stands: still nothing but the line's own place is acted on.
    ASSERT_TRUE(fs.removeEntry(kRecord).ok());
    fs.addFileWithContents(kRecord, sealedRecord(kKey, written.header,
                                                 {recordLine(edited, RecordStep::kMoved), recordEndLine(1)}));
    Result<RestoreRun> restore = openRecord(fs, kRecord, kKey);
    ASSERT_TRUE(restore.ok()) << c.edit << ": " << restore.error().text;
    carryOut(*restore, fs, stop, events);
    EXPECT_EQ(restore->restored, 0u) << c.edit;
    EXPECT_TRUE(fs.allEntries() == before) << c.edit;
    if (!c.planted.empty()) {
      EXPECT_FALSE(fs.exists(c.planted)) << c.edit;
    }
    EXPECT_EQ(fs.fileContents("C:\\short\\report.txt"), "report") << c.edit;
    EXPECT_NE(endNotice(*restore).title, "Success") << c.edit;
  }
}

// Only what this program sealed, in the record it sealed it for, is acted on: any change to a record,
// however small or well formed, refuses it whole and moves nothing.
TEST_F(MoveRunTest, ARecordChangedInAnyWayOrSealedWithAnotherKeyIsRefusedWhole) {
  MoveRun run = prepared(work({"report.txt", "other.txt"}));
  Events events(stop);
  carryOut(run, fs, stop, events, kNow);
  ASSERT_EQ(run.succeeded, 2u);
  const std::string genuine = *fs.fileContents(kRecord);
  // Another run's record: the same kind of lines, sealed with the same key for another record.
  fs.addFileWithContents("C:\\scan\\" + deepRelative("third.txt"), "third");
  MoveRun other = prepared(work({"third.txt"}), "C:\\short");
  carryOut(other, fs, stop, events, platform::LocalDateTime{2026, 12, 17, 9, 5, 4});
  ASSERT_EQ(other.succeeded, 1u);
  const std::string otherRecord = *fs.fileContents(other.recordPath);

  const auto lines = [](const std::string& text) {
    std::vector<std::string> split;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      split.push_back(text.substr(at, end + 1 - at));
      at = end + 1;
    }
    return split;
  };
  const auto join = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += part;
    return text;
  };
  const std::vector<std::string> genuineLines = lines(genuine);
  ASSERT_GE(genuineLines.size(), 5u);
  const auto without = [&](std::size_t i) {
    std::vector<std::string> kept = genuineLines;
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    return join(kept);
  };
  const auto swapped = [&](std::size_t i, std::size_t j) {
    std::vector<std::string> kept = genuineLines;
    std::swap(kept[i], kept[j]);
    return join(kept);
  };
  const auto withLineOf = [&](std::size_t i, const std::string& from, std::size_t j) {
    std::vector<std::string> kept = genuineLines;
    kept[i] = lines(from).at(j);
    return join(kept);
  };
  std::string oneByte = genuine;
  oneByte[oneByte.find("other.txt")] = 'O';
  const platform::RecordKey anotherKey(platform::RecordKey::Bytes{99});
  const struct {
    const char* change;
    std::string text;
    const platform::RecordKey& key;
  } cases[] = {
      {"one byte of a name changed", oneByte, kKey},
      {"a line removed", without(2), kKey},
      {"two lines swapped", swapped(2, 3), kKey},
      {"a line taken from another record", withLineOf(2, otherRecord, 2), kKey},
      {"the record's own line taken from another record", withLineOf(0, otherRecord, 0), kKey},
      {"sealed with another key", genuine, anotherKey},
      {"a record without seals", "{\"step\": \"ended\", \"items\": 0}\n", kKey},
      {"empty", "", kKey},
      {"not a record at all", "#!/bin/sh\nrm -rf /\n", kKey},
  };
  const auto before = tree();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    ASSERT_TRUE(fs.removeEntry(kRecord).ok());
    fs.addFileWithContents(kRecord, c.text);
    const Result<RestoreRun> refused = openRecord(fs, kRecord, c.key);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, platform::win32_error::kFileInvalid) << refused.error().text;
    EXPECT_NE(refused.error().text.find("not a move record that Tessvane wrote"), std::string::npos)
        << refused.error().text;
    auto after = tree();
    after[kRecord] = before.at(kRecord);
    EXPECT_EQ(after, before);
  }
  // The genuine record, unchanged, still proves itself; and cut short where a crash could cut it, it
  // proves exactly the whole lines it keeps.
  ASSERT_TRUE(fs.removeEntry(kRecord).ok());
  fs.addFileWithContents(kRecord, genuine.substr(0, genuine.size() - 5));
  Result<RestoreRun> cut = openRecord(fs, kRecord, kKey);
  ASSERT_TRUE(cut.ok()) << cut.error().text;
  EXPECT_FALSE(cut->record.ended);
  EXPECT_EQ(cut->record.lines.size(), 2u);
}

// The moved entry removed from the destination and its file number given to a newcomer of someone
// else's, under the same name: the number alone would take the newcomer for it. The stamp of when the
// entry came to be tells them apart, and the newcomer stays where its owner put it.
TEST_F(MoveRunTest, ANewcomerGivenTheMovedEntrysNumberIsNotTakenBack) {
  MoveRun run = prepared(work({"report.txt"}));
  Events events(stop);
  carryOut(run, fs, stop, events, kNow);
  ASSERT_EQ(run.succeeded, 1u);
  const platform::EntryIdentity moved = parsed(*fs.fileContents(kRecord)).lines.at(0).identity;
  ASSERT_TRUE(fs.removeEntry("C:\\short\\report.txt").ok());
  fs.addFileWithContents("C:\\short\\report.txt", "planted");
  fs.setFileIndex("C:\\short\\report.txt", moved.index);

  Result<RestoreRun> restore = openRecord(fs, kRecord, kKey);
  ASSERT_TRUE(restore.ok()) << restore.error().text;
  carryOut(*restore, fs, stop, events);
  EXPECT_EQ(restore->restored, 0u);
  ASSERT_EQ(restore->failureLines.size(), 1u);
  EXPECT_NE(restore->failureLines[0].find(platform::kNotTheMovedEntry), std::string::npos) << restore->failureLines[0];
  EXPECT_EQ(fs.fileContents("C:\\short\\report.txt"), "planted");
  EXPECT_FALSE(fs.exists(std::string(run.work->path(0))));
}

// A genuine record copied into another folder, beside a file of a moved one's name: the record names
// the folder its moves went to, and a copy is not in it.
TEST_F(MoveRunTest, AGenuineRecordCopiedIntoAnotherFolderIsRefused) {
  MoveRun run = prepared(work({"report.txt"}));
  Events events(stop);
  carryOut(run, fs, stop, events, kNow);
  ASSERT_EQ(run.succeeded, 1u);
  fs.addFileWithContents("C:\\copy\\report.txt", "the copy's own");
  fs.addFileWithContents("C:\\copy\\tessvane-moves-20261217_090503.jsonl", *fs.fileContents(kRecord));
  const Result<RestoreRun> refused = openRecord(fs, "C:\\copy\\tessvane-moves-20261217_090503.jsonl", kKey);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text.find("lies in another folder"), std::string::npos) << refused.error().text;
  EXPECT_EQ(fs.fileContents("C:\\copy\\report.txt"), "the copy's own");
}

TEST(MoveRecord, NamesComeBackExactlyLoneSurrogatesIncluded) {
  MoveRecordLine line;
  line.from = "C:\\scan\\a \"quoted\" \xed\xa0\x80 lone\\\xf0\x9f\x98\x80.txt";
  line.root = "C:\\scan";
  line.relative = "a \"quoted\" \xed\xa0\x80 lone\\\xf0\x9f\x98\x80.txt";
  line.name = "\xed\xa0\x80 lone";
  line.kind = "file";
  line.identity = {3, 1234567890123};
  line.rootIdentity = {3, 42};
  line.to = "C:\\short\\" + line.name;
  const std::string text = sealedRecord(kKey, {"0123", "C:\\short", {3, 7}}, {recordLine(line, RecordStep::kMoved)});
  EXPECT_NE(text.find("\\ud800"), std::string::npos) << text;
  const MoveRecord record = parsed(text);
  ASSERT_EQ(record.lines.size(), 1u);
  EXPECT_EQ(record.lines[0].from, line.from);
  EXPECT_EQ(record.lines[0].to, line.to);
  EXPECT_EQ(record.lines[0].relative, line.relative);
  EXPECT_EQ(record.lines[0].name, line.name);
  EXPECT_EQ(record.lines[0].identity, line.identity);
  EXPECT_EQ(record.lines[0].rootIdentity, line.rootIdentity);
  EXPECT_TRUE(record.unreadable.empty());
}

}  // namespace
}  // namespace tessvane::deletion

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host_file_system.h"
#include "platform/host_path.h"

namespace tessvane::deletion {
namespace {

namespace stdfs = std::filesystem;

// Every entry below `top` with its kind, size and contents, links as their targets: what must be the
// same after a move and its way back.
std::map<std::string, std::string> snapshot(const stdfs::path& top) {
  std::map<std::string, std::string> entries;
  for (auto it = stdfs::recursive_directory_iterator(top); it != stdfs::recursive_directory_iterator(); ++it) {
    const stdfs::path& path = it->path();
    std::string described;
    if (it->is_symlink()) {
      described = "link to " + stdfs::read_symlink(path).string();
    } else if (it->is_directory()) {
      described = "folder";
    } else {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream contents;
      contents << in.rdbuf();
      described = std::to_string(stdfs::file_size(path)) + " bytes: " + contents.str();
    }
    entries[stdfs::relative(path, top).string()] = described;
  }
  return entries;
}

void write(const stdfs::path& path, const std::string& contents) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// A long tree, a canary folder beside it with the same names, and a short destination, on the host.
class HostMoveRun : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/tessvane-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    top_ = pattern;
    deep_ = "tree/" + std::string(100, 'a') + "/" + std::string(100, 'b');
    for (const char* base : {"tree", "outside"}) {
      const std::string at = std::string_view(base) == "tree" ? deep_ : "outside/" + std::string(100, 'a') + "/" + std::string(100, 'b');
      write(top_ / at / "one.txt", "one");
      write(top_ / at / "two.txt", "two");
      write(top_ / at / "folder" / "inner.txt", "inner");
    }
    stdfs::create_directory_symlink(top_ / "outside", top_ / deep_ / "link");
    stdfs::create_directories(top_ / "short");
  }
  void TearDown() override { stdfs::remove_all(top_); }

  [[nodiscard]] std::string windows(const stdfs::path& path) const {
    return *platform::windowsPathOfHostArgument(path.string());
  }
  MoveRun prepared(const std::vector<std::string>& names) {
    std::vector<std::string> relatives;
    std::string deep = deep_.substr(5);
    std::replace(deep.begin(), deep.end(), '/', '\\');
    for (const auto& name : names) relatives.push_back(deep + "\\" + name);
    auto picked = std::make_shared<ScannedWork>(fs, windows(top_ / "tree"), relatives);
    MoveRun run;
    run.root = windows(top_ / "tree");
    run.rootIdentity = picked->rootIdentity;
    run.destination = windows(top_ / "short");
    run.work = picked;
    run.key = std::make_shared<const platform::RecordKey>(kKey);
    auto moves = openDestination(fs, run.root, run.rootIdentity, run.destination, *picked);
    EXPECT_TRUE(moves.ok()) << moves.error().text;
    if (moves.ok()) run.moves = std::move(moves).value();
    return run;
  }

  platform::HostFileSystem fs;
  std::atomic<bool> stop{false};
  stdfs::path top_;
  std::string deep_;
};

TEST_F(HostMoveRun, ASelectionLeavesALongTreeAndComesBackIdenticalWithTheCanariesUntouched) {
  const auto tree = snapshot(top_ / "tree");
  const auto outside = snapshot(top_ / "outside");
  MoveRun run = prepared({"folder", "link", "one.txt"});
  Events events(stop);
  carryOut(run, fs, stop, events, kNow);
  ASSERT_EQ(run.succeeded, 3u) << (run.failureLines.empty() ? "" : run.failureLines[0]);
  EXPECT_TRUE(stdfs::is_symlink(top_ / "short" / "link"));
  EXPECT_TRUE(stdfs::exists(top_ / "short" / "folder" / "inner.txt"));
  EXPECT_FALSE(stdfs::exists(top_ / deep_ / "one.txt"));

  Result<RestoreRun> restore = openRecord(fs, run.recordPath, kKey);
  ASSERT_TRUE(restore.ok()) << restore.error().text;
  carryOut(*restore, fs, stop, events);
  EXPECT_EQ(restore->restored, 3u);
  EXPECT_EQ(snapshot(top_ / "tree"), tree);
  EXPECT_EQ(snapshot(top_ / "outside"), outside);
  const auto left = snapshot(top_ / "short");
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left.begin()->first, "tessvane-moves-20261217_090503.jsonl");
  EXPECT_EQ(std::next(left.begin())->first, "tessvane-moves-20261217_090503.txt");
}

TEST_F(HostMoveRun, ADestinationReachedThroughALinkIntoAFolderToBeMovedIsRefused) {
  stdfs::create_directory_symlink(top_ / deep_ / "folder", top_ / "elsewhere");
  MoveRun run = prepared({"one.txt"});
  const auto tree = snapshot(top_ / "tree");
  std::string deep = deep_.substr(5);
  std::replace(deep.begin(), deep.end(), '/', '\\');
  auto withFolder = std::make_shared<ScannedWork>(fs, windows(top_ / "tree"),
                                                  std::vector<std::string>{deep + "\\folder", deep + "\\one.txt"});
  auto moves = openDestination(fs, run.root, run.rootIdentity, windows(top_ / "elsewhere"), *withFolder);
  ASSERT_FALSE(moves.ok()) << "a destination inside a folder to be moved was accepted";
  EXPECT_EQ(moves.error().code, platform::win32_error::kInvalidParameter) << moves.error().text;
  EXPECT_NE(moves.error().text.find("which is to be moved"), std::string::npos) << moves.error().text;
  EXPECT_EQ(snapshot(top_ / "tree"), tree);
}

// Between the question and the run a folder on the way became a link to the look-alike outside, and the
// destination's path a link to the canaries: nothing outside moves, nothing arrives there.
TEST_F(HostMoveRun, AFolderOnTheWayOrTheDestinationSwappedForALinkAfterTheQuestionLeadsNowhereOutside) {
  const auto outside = snapshot(top_ / "outside");
  MoveRun run = prepared({"one.txt", "two.txt"});
  const stdfs::path a = top_ / "tree" / std::string(100, 'a');
  stdfs::rename(a, top_ / "moved-a");
  stdfs::create_directory_symlink(top_ / "outside" / std::string(100, 'a'), a);
  stdfs::rename(top_ / "short", top_ / "short-moved");
  stdfs::create_directory_symlink(top_ / "outside", top_ / "short");

  Events events(stop);
  carryOut(run, fs, stop, events, kNow);
  EXPECT_EQ(run.succeeded, 0u);
  EXPECT_EQ(run.failureLines.size(), 2u);
  EXPECT_EQ(snapshot(top_ / "outside"), outside);
  // The record went where the chosen folder is now, through the handle held on it.
  EXPECT_TRUE(stdfs::exists(top_ / "short-moved" / "tessvane-moves-20261217_090503.jsonl"));
}

}  // namespace
}  // namespace tessvane::deletion
#endif

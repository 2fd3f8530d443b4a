// One suite, every backend: what the rest of the program relies on from the file-system layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/tests/backend.h"
#include "platform/text.h"

namespace tessvane::platform::testing {
namespace {

// Holds copies of what the walk passed for one entry, so that assertions can run after the walk
// has ended. An empty error means the entry carried none.
struct Visit {
  std::string path;
  bool isDirectory = false;
  std::size_t utf16 = 0;
  std::string error;
};

// Runs a walk with a visitor that always succeeds, so the returned status can only come from the
// walk itself. Errors tied to one entry do not end up there: they are copied into that entry's
// Visit. A caller that passes no result pointer drops the status and judges the walk by its visits
// alone.
std::vector<Visit> walkAll(FileSystem& fs, std::string_view root, Status* result = nullptr) {
  std::vector<Visit> visits;
  const Status status = fs.walk(root, [&](const WalkEntry& entry) {
    visits.push_back({std::string(entry.path()), entry.isDirectory(), entry.pathUtf16Length(),
                      entry.error() != nullptr ? entry.error()->text : std::string()});
    return success();
  });
  if (result != nullptr) *result = status;
  return visits;
}

// Reduces the visits to their paths, so that one comparison checks order, completeness and absence
// of extra entries together.
std::vector<std::string> pathsOf(const std::vector<Visit>& visits) {
  std::vector<std::string> paths;
  for (const auto& visit : visits) paths.push_back(visit.path);
  return paths;
}

class FileSystemConformance : public ::testing::TestWithParam<BackendKind> {
 protected:
  // Each test gets its own backend from the suite's parameter, and the fixture owns it until the
  // test ends. The accessors below dereference it without a check, so they are usable only once
  // this has run.
  void SetUp() override { backend_ = GetParam().make(); }

  Backend& backend() { return *backend_; }
  FileSystem& fs() { return backend_->fs(); }
  // Turns a path relative to the backend's root, written with backslashes, into the full path. The
  // tests also pass an empty string and expect the root's own path back, which the walk reports
  // for its first entry.
  [[nodiscard]] std::string at(std::string_view relative) const { return backend_->at(relative); }
  // Builds the expected error text as label, space, path, colon and the backend's message for the
  // code, so text("open", p, 5) gives "open p: " and that message. The path must be spelled as it
  // was given to the call under test. The namespace of the same name stays reachable inside the
  // tests, because a name before :: is looked up without regard to functions.
  [[nodiscard]] std::string text(std::string_view label, std::string_view path, std::uint32_t code) const {
    return std::string(label) + " " + std::string(path) + ": " + backend_->message(code);
  }

 private:
  std::unique_ptr<Backend> backend_;
};

// ---- walk ----

TEST_P(FileSystemConformance, WalkVisitsTheRootFirstThenDepthFirstInByteOrder) {
  // The names are chosen by their first byte: B is 0x42, a is 0x61, and the others start with
  // 0xC3, 0xE9 and 0xF0. An order that ignored case would put a before B and fail here.
  backend().makeFile("B");
  backend().makeFile("a\\x");
  backend().makeFile("a\\y\\z");
  backend().makeDirectory("\xC3\xA9");                     // é
  backend().makeFile("\xE9\xA1\xB9");                      // 项
  backend().makeFile("\xF0\x9F\x93\x81");                  // 📁, two UTF-16 units
  const std::vector<Visit> visits = walkAll(fs(), backend().root());
  const std::vector<std::pair<std::string, bool>> expected = {
      {"", true},     {"B", false},         {"a", true},  {"a\\x", false},
      {"a\\y", true}, {"a\\y\\z", false}, {"\xC3\xA9", true}, {"\xE9\xA1\xB9", false}, {"\xF0\x9F\x93\x81", false},
  };
  // The sizes must match before the loop, which indexes both vectors with the same counter.
  ASSERT_EQ(visits.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(visits[i].path, at(expected[i].first));
    EXPECT_EQ(visits[i].isDirectory, expected[i].second);
    // The length counts UTF-16 units of the whole path, not bytes: the last name takes four bytes
    // in UTF-8 but adds only two units.
    EXPECT_EQ(visits[i].utf16, text::utf16Length(visits[i].path));
    EXPECT_EQ(visits[i].error, "");
  }
}

TEST_P(FileSystemConformance, WalkGivesTheRootAsWrittenAndNormalisesWhatIsBelowIt) {
  backend().makeFile("sub\\f");
  std::string slashed = at("sub");
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::string extended = "\\\\?\\" + at("sub");
  // Each case pairs a root spelling with the one child expected below it. The root comes back
  // untouched, even with its trailing "//./", while the child's path has clean separators and no
  // dot elements. The extended prefix is kept in the child's path.
  const struct {
    std::string root;
    std::string child;
  } cases[] = {
      {slashed + "//./", at("sub\\f")},
      {at("sub\\..\\sub"), at("sub\\f")},
      {extended, "\\\\?\\" + at("sub\\f")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const std::vector<Visit> visits = walkAll(fs(), c.root);
    EXPECT_EQ(pathsOf(visits), (std::vector<std::string>{c.root, c.child}));
    // Stops the test before visits[1] is read if the child did not come; the comparison above only
    // records the failure and goes on.
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[1].utf16, text::utf16Length(c.child));
  }
}

TEST_P(FileSystemConformance, WalkReadsAttributesWithoutFollowingLinks) {
  backend().makeFile("five", "12345");
  backend().makeFile("frozen", "", /*readOnly=*/true);
  backend().makeDirectory("dir");
  // makeLink returns a reason when it cannot make the link and nothing when it has, so a set value
  // means "no link". The rest of this test does not depend on the link and runs either way.
  const auto linkSkipped = backend().makeLink("link", "dir", /*toDirectory=*/true);
  // A failed read is stored with default attributes, so ok is what tells it from a real result.
  struct Seen {
    Attributes attributes;
    bool ok = false;
  };
  std::map<std::string, Seen> seen;
  ASSERT_TRUE(fs().walk(backend().root(), [&](const WalkEntry& entry) {
                    const Result<Attributes> attributes = entry.attributes();
                    seen[std::string(entry.path())] = {attributes.ok() ? *attributes : Attributes{}, attributes.ok()};
                    return success();
                  }).ok());
  // Indexing a map creates a missing element with ok false, so this fails both when the entry was
  // never visited and when its attributes could not be read.
  ASSERT_TRUE(seen[at("five")].ok);
  EXPECT_EQ(seen[at("five")].attributes.size, 5);
  EXPECT_FALSE(seen[at("five")].attributes.isDirectory);
  EXPECT_FALSE(seen[at("five")].attributes.readOnly);
  EXPECT_TRUE(seen[at("frozen")].attributes.readOnly);
  EXPECT_TRUE(seen[at("dir")].attributes.isDirectory);
  EXPECT_TRUE(seen[backend().root()].attributes.isDirectory);
  if (!linkSkipped) {
    // The link leads to a directory, yet its own attributes say link and not directory. Code that
    // decides whether to enter a folder can rely on isDirectory alone.
    EXPECT_TRUE(seen[at("link")].attributes.isLink);
    EXPECT_FALSE(seen[at("link")].attributes.isDirectory);
  }
}

// Following the link would add a third visit for the file inside the target, so the exact
// two-element list is the proof that the walk stayed out.
TEST_P(FileSystemConformance, WalkNeverFollowsLinks) {
  backend().makeFile("target\\inside");
  if (auto reason = backend().makeLink("tree\\link", "target", /*toDirectory=*/true)) GTEST_SKIP() << *reason;
  const std::vector<Visit> visits = walkAll(fs(), at("tree"));
  ASSERT_EQ(pathsOf(visits), (std::vector<std::string>{at("tree"), at("tree\\link")}));
  EXPECT_FALSE(visits[1].isDirectory);
}

// The rule for links holds for the starting path too: naming a link as root does not make the walk
// resolve it, and the result is a success without an entry error.
TEST_P(FileSystemConformance, WalkOfALinkRootVisitsOnlyTheLinkAsANonDirectory) {
  backend().makeFile("target\\inside");
  if (auto reason = backend().makeLink("link", "target", /*toDirectory=*/true)) GTEST_SKIP() << *reason;
  Status result;
  const std::vector<Visit> visits = walkAll(fs(), at("link"), &result);
  EXPECT_TRUE(result.ok());
  ASSERT_EQ(pathsOf(visits), std::vector<std::string>{at("link")});
  EXPECT_FALSE(visits[0].isDirectory);
  EXPECT_EQ(visits[0].error, "");
}

// Junctions have a case of their own because a backend may be able to make links but not
// junctions, or the reverse.
TEST_P(FileSystemConformance, WalkOfAJunctionRootVisitsOnlyTheJunction) {
  backend().makeFile("target\\inside");
  if (auto reason = backend().makeJunction("junction", "target")) GTEST_SKIP() << *reason;
  const std::vector<Visit> visits = walkAll(fs(), at("junction"));
  ASSERT_EQ(pathsOf(visits), std::vector<std::string>{at("junction")});
  EXPECT_FALSE(visits[0].isDirectory);
}

TEST_P(FileSystemConformance, WalkHandsOverAListingErrorWithTheAttributesAndDoesNotEnter) {
  backend().makeFile("locked\\hidden");
  backend().makeFile("next");
  // The tree is built before access is taken away, since the file inside has to exist for its
  // absence from the visits to mean something.
  if (auto reason = backend().denyListing("locked")) GTEST_SKIP() << *reason;
  bool attributesRead = false;
  std::vector<Visit> visits;
  ASSERT_TRUE(fs().walk(backend().root(), [&](const WalkEntry& entry) {
                    // The length is not checked in this test and is recorded as zero.
                    visits.push_back({std::string(entry.path()), entry.isDirectory(), 0,
                                      entry.error() != nullptr ? entry.error()->text : ""});
                    if (entry.path() == at("locked")) {
                      const Result<Attributes> attributes = entry.attributes();
                      attributesRead = attributes.ok() && attributes->isDirectory;
                    }
                    return success();
                  }).ok());
  // The list shows both halves of the rule: the file inside the locked folder is not visited, and
  // the walk still goes on to the sibling after it.
  ASSERT_EQ(pathsOf(visits), (std::vector<std::string>{backend().root(), at("locked"), at("next")}));
  // The failure to list arrives on the folder's own visit, labelled "open". The entry still counts
  // as a directory and its attributes remain readable, so a visitor can report the error and
  // describe the folder at once.
  EXPECT_EQ(visits[1].error, text("open", at("locked"), 5));
  EXPECT_TRUE(visits[1].isDirectory);
  EXPECT_TRUE(attributesRead);
}

TEST_P(FileSystemConformance, WalkOfAMissingRootHandsTheAttributeErrorToTheVisitor) {
  // Code 2 is expected when only the last element is missing, and code 3 when a folder on the way
  // to it is missing.
  const struct {
    std::string root;
    std::uint32_t code;
  } cases[] = {{at("missing"), 2}, {at("no\\such"), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    Status result;
    const std::vector<Visit> visits = walkAll(fs(), c.root, &result);
    // A missing root is not a failure of the walk: the visitor gets one visit with the error and
    // decides. Had the visitor returned that error, the walk would have ended with it.
    EXPECT_TRUE(result.ok());
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].path, c.root);
    EXPECT_EQ(visits[0].error, text("GetFileAttributesEx", c.root, c.code));
  }
}

TEST_P(FileSystemConformance, AVisitorErrorEndsTheWalkAndIsReturned) {
  backend().makeFile("a");
  backend().makeFile("b");
  int calls = 0;
  // The return type is spelled out because the two return statements have different types, which a
  // lambda cannot deduce to one.
  const Status result = fs().walk(backend().root(), [&](const WalkEntry&) -> Status {
    if (++calls == 2) return Error{"stopped by user"};
    return success();
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "stopped by user");
  // The first call is for the root and the second for a, so b must never be visited.
  EXPECT_EQ(calls, 2);
}

// Stop set while the walk runs (here by the visitor itself, which is where a user's Stop is first seen
// between two entries) ends it before the next entry, in a folder listed ahead or listed by the walk.
TEST_P(FileSystemConformance, AStopSetDuringTheWalkEndsItBeforeTheNextEntry) {
  backend().makeFile("a\\x");
  backend().makeFile("b\\y");
  backend().makeFile("c");
  // The four places are the root itself, a folder before its child, the last entry of a folder,
  // and a later folder before its child. In the last case b has been visited and b\y must not be,
  // even if its listing was already at hand.
  for (const std::string& stopAt : {std::string(), std::string("a"), std::string("a\\x"), std::string("b")}) {
    SCOPED_TRACE("stop set at '" + stopAt + "'");
    std::atomic<bool> stop{false};
    WalkOptions options;
    options.stop = &stop;
    // Zero makes the look-ahead apply to every entry, whatever its length.
    options.lookAheadFromLength = 0;
    std::vector<std::string> visited;
    const Status result = fs().walk(
        backend().root(),
        [&](const WalkEntry& entry) -> Status {
          visited.emplace_back(entry.path());
          if (entry.path() == at(stopAt)) stop = true;
          return success();
        },
        options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, win32_error::kCancelled);
    ASSERT_FALSE(visited.empty());
    // The entry whose visit set the flag must be the last one seen: the flag does not undo that
    // visit, and it lets no further one through.
    EXPECT_EQ(visited.back(), at(stopAt));
  }
}

// Hundreds of folders, more than the walk lists ahead of its visitor at a time, and a branch deeper
// than the read-ahead goes, with folders beside it at every depth: every entry comes once, in order.
TEST_P(FileSystemConformance, WideAndDeepTreesComeInPreOrderWhateverIsListedAhead) {
  std::vector<std::string> expected = {""};
  for (int top = 0; top < 150; ++top) {
    // Adding 1000 gives all numbers four digits, t1000 to t1149, so that byte order equals
    // counting order. Without it t10 would sort before t2 and the expected list would be wrong.
    const std::string folder = "t" + std::to_string(1000 + top);
    backend().makeFile(folder + "\\f");
    backend().makeDirectory(folder + "\\s");
    expected.insert(expected.end(), {folder, folder + "\\f", folder + "\\s"});
  }
  std::string chain = "z";
  expected.push_back(chain);
  // Each level holds a, b and c, and the chain goes on through c. Because c sorts last, everything
  // deeper follows directly after it, and appending the three names per round already gives
  // pre-order.
  for (int depth = 0; depth < 45; ++depth) {
    backend().makeFile(chain + "\\a");
    backend().makeDirectory(chain + "\\b");
    expected.insert(expected.end(), {chain + "\\a", chain + "\\b", chain + "\\c"});
    chain += "\\c";
  }
  // The last c is expected from the final round but has nothing below it that would have created
  // it. The earlier ones come into being as parents of the next level.
  backend().makeDirectory(chain);
  std::vector<std::string> want;
  for (const auto& relative : expected) want.push_back(at(relative));
  EXPECT_EQ(pathsOf(walkAll(fs(), backend().root())), want);

  // Ended by its visitor early, while listings wait ahead of it, the walk returns at once.
  int calls = 0;
  // Same tree, so there is plenty left to visit when the fifth call fails. The count proves that
  // no entry is handed over after the error.
  const Status stopped = fs().walk(backend().root(), [&](const WalkEntry&) -> Status {
    return ++calls == 5 ? Status(Error{"stopped by user"}) : success();
  });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(calls, 5);
}

// A tree far deeper than any path the system accepts in one piece, and deeper than the handles a
// process may hold open at once: walked and removed without recursion and without long paths.
TEST_P(FileSystemConformance, ATenThousandLevelTreeIsWalkedAndRemoved) {
  // The backend sets the depth it can build. A smaller one is recorded as a test property, so a
  // passing run with fewer levels can be told from a full one.
  const int kDepth = backend().deepTreeLevels();
  if (kDepth < 10000) RecordProperty("depth", kDepth);
  std::string relative = "deep";
  // The first element is "deep" and the loop adds one less than kDepth, which makes exactly kDepth
  // directories.
  for (int i = 1; i < kDepth; ++i) relative += "\\d";
  backend().makeDirectory(relative);
  backend().makeFile(relative + "\\leaf");

  std::size_t count = 0;
  std::string deepest;
  std::size_t deepestUtf16 = 0;
  ASSERT_TRUE(fs().walk(at("deep"), [&](const WalkEntry& entry) {
                    ++count;
                    // Returning an entry's error makes the walk itself fail, so trouble at any
                    // level ends the test here and not as a wrong count later. The explicit Status
                    // keeps both returns of one type.
                    if (entry.error() != nullptr) return Status(*entry.error());
                    if (!entry.isDirectory()) {
                      deepest = std::string(entry.path());
                      deepestUtf16 = entry.pathUtf16Length();
                    }
                    return success();
                  }).ok());
  // One visit for each directory plus one for the leaf.
  EXPECT_EQ(count, static_cast<std::size_t>(kDepth) + 1);
  EXPECT_EQ(deepest, at(relative + "\\leaf"));
  EXPECT_EQ(deepestUtf16, text::utf16Length(deepest));

  const Status removed = fs().removeTree(at("deep"));
  // The text after the macro is evaluated only when the expectation fails, so error() is not
  // called on a success. The other tests depend on this in the same way.
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(backend().exists("deep"));
}

// ---- attributes ----

TEST_P(FileSystemConformance, AttributesTellKindSizeReadOnlyAndLinks) {
  backend().makeFile("file", "abc");
  backend().makeFile("frozen", "", /*readOnly=*/true);
  backend().makeDirectory("dir");
  const bool links = !backend().makeLink("dirlink", "dir", true);
  // A size of -1 means the case makes no claim about size, which is used for directories and
  // links.
  struct Case {
    std::string path;
    LinkPolicy policy;
    bool isDirectory, isLink, readOnly;
    std::int64_t size;
  };
  std::vector<Case> cases = {
      {at("file"), LinkPolicy::NoFollowFinal, false, false, false, 3},
      {at("frozen"), LinkPolicy::NoFollowFinal, false, false, true, 0},
      {at("dir"), LinkPolicy::Follow, true, false, false, -1},
      {"\\\\?\\" + at("file"), LinkPolicy::NoFollowFinal, false, false, false, 3},
  };
  if (links) {
    // The same path is asked for twice. Without following, the answer describes the link: a link
    // and not a directory. With following, it describes the target: a directory and not a link.
    cases.push_back({at("dirlink"), LinkPolicy::NoFollowFinal, false, true, false, -1});
    cases.push_back({at("dirlink"), LinkPolicy::Follow, true, false, false, -1});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.policy == LinkPolicy::Follow ? " (follow)" : ""));
    const Result<Attributes> attributes = fs().attributes(c.path, c.policy);
    ASSERT_TRUE(attributes.ok()) << attributes.error().text;
    EXPECT_EQ(attributes->isDirectory, c.isDirectory);
    EXPECT_EQ(attributes->isLink, c.isLink);
    EXPECT_EQ(attributes->readOnly, c.readOnly);
    if (c.size >= 0) {
      EXPECT_EQ(attributes->size, c.size);
    }
  }
}

TEST_P(FileSystemConformance, AttributeErrorsTellAMissingEntryFromAMissingPath) {
  backend().makeFile("file");
  // A file in the place of a folder counts as a missing path, so "file\below" gives 3 just like
  // "missing\below". The expected text repeats the path as given, extended prefix included.
  const struct {
    std::string path;
    std::uint32_t code;
  } cases[] = {
      {at("missing"), 2},
      {at("missing\\below"), 3},
      {at("file\\below"), 3},
      {"\\\\?\\" + at("missing"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<Attributes> attributes = fs().attributes(c.path, LinkPolicy::NoFollowFinal);
    ASSERT_FALSE(attributes.ok());
    EXPECT_EQ(attributes.error().text, text("GetFileAttributesEx", c.path, c.code));
    EXPECT_EQ(attributes.error().code, c.code);
  }
}

// Relative path of a file whose full path is exactly `units` UTF-16 units long, written with "é" so that
// its UTF-8 length differs, in elements short enough for any file system.
std::string relativeOfLength(const Backend& backend, std::size_t units) {
  // The root is measured in UTF-16 units, and the wanted length must be greater than the root plus
  // its separator: the subtraction is unsigned and would wrap to a huge value.
  const std::size_t rootUnits = text::utf16Length(backend.root());
  std::size_t remaining = units - rootUnits - 1;  // the separator after the root
  std::string relative;
  while (remaining > 0) {
    // With exactly 101 units left, an element of 100 would leave one unit, which the separator
    // would use up, and the path would end in a backslash. So 101 is taken whole. For 250 units
    // the elements are 100, 100 and 48, with two separators between them.
    const std::size_t element = remaining > 101 ? 100 : remaining;
    for (std::size_t i = 0; i < element; ++i) relative += "\xC3\xA9";
    remaining -= element;
    if (remaining > 0) {
      relative += "\\";
      --remaining;
    }
  }
  return relative;
}

TEST_P(FileSystemConformance, PlainPathsReachMaxPathAtTwoHundredSixtyUnitsAndTheExtendedFormGoesBeyond) {
  // 259 units is the longest plain path that must work, and 260 is the first that does not on a
  // system with the limit. Both names are longer in bytes than in units, so a limit counted in
  // bytes would fail the first check.
  const std::string shortEnough = relativeOfLength(backend(), 259);
  const std::string tooLong = relativeOfLength(backend(), 260);
  backend().makeFile(shortEnough);
  backend().makeFile(tooLong);
  // Guards the helper's arithmetic: an error of one there would move the test off the boundary.
  ASSERT_EQ(text::utf16Length(at(tooLong)), 260u);

  EXPECT_TRUE(fs().attributes(at(shortEnough), LinkPolicy::NoFollowFinal).ok());
  EXPECT_TRUE(fs().attributes("\\\\?\\" + at(tooLong), LinkPolicy::NoFollowFinal).ok());
  // The skip comes after the two checks that hold on every system, so those run even where long
  // plain paths are accepted.
  if (!backend().rejectsLongPlainPaths()) GTEST_SKIP() << "this system accepts plain paths beyond MAX_PATH";
  const Result<Attributes> refused = fs().attributes(at(tooLong), LinkPolicy::NoFollowFinal);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, text("GetFileAttributesEx", at(tooLong), 3));
}

// Well past MAX_PATH and, where the system allows, past the host's own limit of 4096 bytes for one path:
// every operation that takes a path still reaches the entry through the extended form.
TEST_P(FileSystemConformance, ExtendedPathsReachEntriesFarBeyondEveryPathLimit) {
  const std::size_t length = std::min<std::size_t>(5200, backend().longestExtendedPath());
  std::string relative = "far";
  // Each round adds 101 bytes. The margin of 110 leaves room for that, for "\file" and for the
  // four-byte prefix, so the final path stays below length. When the loop ends the path is within
  // 110 bytes of length, which is why the assertion below can demand nearly all of it.
  for (int i = 0; at(relative).size() + 110 < length; ++i) {
    relative += "\\" + std::string(100, static_cast<char>('a' + i % 26));
  }
  backend().makeFile(relative + "\\file", "12345");
  const std::string file = "\\\\?\\" + at(relative + "\\file");
  ASSERT_GT(file.size(), std::min<std::size_t>(5000, length - 200));

  const Result<Attributes> attributes = fs().attributes(file, LinkPolicy::NoFollowFinal);
  // The error text contains the path, thousands of bytes long, so only its beginning is printed.
  ASSERT_TRUE(attributes.ok()) << attributes.error().text.substr(0, 200);
  EXPECT_EQ(attributes->size, 5);
  EXPECT_TRUE(fs().probeRead(file).ok());
  const auto listed = fs().list("\\\\?\\" + at(relative));
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "file");
  const Status removed = fs().removeEntry(file);
  EXPECT_TRUE(removed.ok()) << removed.error().text.substr(0, 200);
  EXPECT_FALSE(backend().exists(relative + "\\file"));
  // The file is already gone, so this removes the chain of directories alone, starting from the
  // short top folder.
  const Status tree = fs().removeTree("\\\\?\\" + at("far"));
  EXPECT_TRUE(tree.ok()) << tree.error().text.substr(0, 200);
  EXPECT_FALSE(backend().exists("far"));
}

// ---- single removal ----

TEST_P(FileSystemConformance, RemoveEntryTakesFilesReadOnlyFilesEmptyDirectoriesAndLinks) {
  backend().makeFile("file");
  backend().makeFile("frozen", "", /*readOnly=*/true);
  backend().makeDirectory("empty");
  backend().makeFile("target\\kept");
  // The read-only file is removed without the caller clearing the attribute first. The link joins
  // the list only where one could be made.
  std::vector<std::string> names = {"file", "frozen", "empty"};
  if (!backend().makeLink("link", "target", true)) names.push_back("link");
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const Status removed = fs().removeEntry(at(name));
    EXPECT_TRUE(removed.ok()) << removed.error().text;
    EXPECT_FALSE(backend().exists(name));
  }
  // Removing the link must not have touched the folder it leads to.
  EXPECT_TRUE(backend().exists("target\\kept"));
}

TEST_P(FileSystemConformance, RemoveEntryRefusesADirectoryWithEntriesAndAMissingEntry) {
  backend().makeFile("full\\inside");
  // Unlike removeTree, this call reports a missing entry as an error, and it never empties a
  // directory to be able to remove it.
  const struct {
    std::string path;
    std::uint32_t code;
  } cases[] = {{at("full"), 145}, {at("missing"), 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Status removed = fs().removeEntry(c.path);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().text, text("remove", c.path, c.code));
  }
  EXPECT_TRUE(backend().exists("full\\inside"));
}

// ---- tree removal ----

TEST_P(FileSystemConformance, RemoveTreeTakesEverythingBelowIncludingReadOnlyEntries) {
  // Read-only files sit at two depths, so clearing the attribute only for direct children would
  // not be enough.
  backend().makeFile("tree\\frozen", "x", /*readOnly=*/true);
  backend().makeFile("tree\\a\\b\\frozen", "x", /*readOnly=*/true);
  backend().makeFile("tree\\a\\c");
  backend().makeDirectory("tree\\empty");
  backend().makeFile("sibling");
  const Status removed = fs().removeTree(at("tree"));
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(backend().exists("tree"));
  EXPECT_TRUE(backend().exists("sibling"));
}

// One case for links and one for junctions: a backend that can make only one of them reports the
// other as skipped instead of passing without it.
TEST_P(FileSystemConformance, RemoveTreeRemovesLinksButNotWhatTheyLeadTo) {
  backend().makeFile("outside\\kept");
  backend().makeFile("tree\\file");
  if (auto reason = backend().makeLink("tree\\link", "outside", true)) GTEST_SKIP() << *reason;
  const Status removed = fs().removeTree(at("tree"));
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(backend().exists("tree"));
  // A removal that entered the link would have deleted this file.
  EXPECT_TRUE(backend().exists("outside\\kept"));
}

TEST_P(FileSystemConformance, RemoveTreeRemovesJunctionsButNotWhatTheyLeadTo) {
  backend().makeFile("outside\\kept");
  backend().makeFile("tree\\file");
  if (auto reason = backend().makeJunction("tree\\junction", "outside")) GTEST_SKIP() << *reason;
  const Status removed = fs().removeTree(at("tree"));
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(backend().exists("tree"));
  EXPECT_TRUE(backend().exists("outside\\kept"));
}

// The root given is itself the link. As with the walk, it is taken for what it is and not for the
// folder behind it.
TEST_P(FileSystemConformance, RemoveTreeOfALinkRootRemovesTheLinkOnly) {
  backend().makeFile("outside\\kept");
  if (auto reason = backend().makeLink("link", "outside", true)) GTEST_SKIP() << *reason;
  EXPECT_TRUE(fs().removeTree(at("link")).ok());
  EXPECT_FALSE(backend().exists("link"));
  EXPECT_TRUE(backend().exists("outside\\kept"));
}

TEST_P(FileSystemConformance, RemoveTreeOfAMissingEntryIsSuccess) {
  // The goal is that nothing is left at the path, so a missing entry, a missing parent and the
  // extended spelling all count as done. Calling it again after a removal is therefore no error.
  for (const std::string& path : {at("missing"), at("missing\\below"), "\\\\?\\" + at("missing")}) {
    SCOPED_TRACE(path);
    const Status removed = fs().removeTree(path);
    EXPECT_TRUE(removed.ok()) << removed.error().text;
  }
}

TEST_P(FileSystemConformance, RemoveTreeRefusesPathsThatEndInDotElementsOrAtAVolume) {
  backend().makeFile("d\\kept");
  // The path "d\sub\.." is refused even though "d\sub" does not exist, so the check on the path's
  // form wins over the rule that a missing entry is success. The literal is wrapped in std::string
  // because the braced list needs one element type.
  for (const std::string& path : {at("d\\."), at("d\\.\\"), at("d\\sub\\.."), std::string("\\\\no-such-server\\share")}) {
    SCOPED_TRACE(path);
    const Status removed = fs().removeTree(path);
    ASSERT_FALSE(removed.ok());
    // This text is fixed and not built from a backend message, so it is the same on every backend.
    EXPECT_EQ(removed.error().text, "RemoveAll " + path + ": invalid argument");
  }
  EXPECT_TRUE(backend().exists("d\\kept"));
}

TEST_P(FileSystemConformance, RemoveTreeGoesOnAfterAFailureAndReportsTheFirst) {
  backend().makeFile("t\\a\\f1");
  backend().makeFile("t\\b\\stuck");
  backend().makeFile("t\\c\\f3");
  backend().makeFile("t\\d\\stuck");
  // Passed by reference to denyRemoval, so the expected text can use the code that belongs to the
  // way the backend blocks the removal.
  std::uint32_t code = 0;
  if (auto reason = backend().denyRemoval("t\\b\\stuck", code)) GTEST_SKIP() << *reason;
  // Once the backend could block the first file, it must be able to block the second, so a reason
  // here is a failure and not a skip.
  ASSERT_FALSE(backend().denyRemoval("t\\d\\stuck", code));

  const Status removed = fs().removeTree(at("t"));
  ASSERT_FALSE(removed.ok());
  // Two files fail, and the one met first in byte order is reported: b before d.
  EXPECT_EQ(removed.error().text, text("unlinkat", at("t\\b\\stuck"), code));
  EXPECT_FALSE(backend().exists("t\\a"));
  // This folder comes after the first failure, so its absence proves that the removal went on. The
  // folders b and d have to stay, because each still holds its file.
  EXPECT_FALSE(backend().exists("t\\c"));
  EXPECT_TRUE(backend().exists("t\\b\\stuck"));
  EXPECT_TRUE(backend().exists("t\\d\\stuck"));
}

TEST_P(FileSystemConformance, RemoveTreeReportsADirectoryItCannotListAsOpenfdat) {
  backend().makeFile("t\\locked\\inside");
  backend().makeFile("t\\other");
  if (auto reason = backend().denyListing("t\\locked")) GTEST_SKIP() << *reason;
  const Status removed = fs().removeTree(at("t"));
  ASSERT_FALSE(removed.ok());
  // A folder that cannot be listed has a label of its own here, different from the "open" that the
  // walk uses for the same condition.
  EXPECT_EQ(removed.error().text, text("openfdat", at("t\\locked"), 5));
  EXPECT_FALSE(backend().exists("t\\other"));
}

// ---- the scanned root's identity ----

// A deletion from the scanned root trusts the root's path only while it leads to the folder scanned:
// the identity must tell two folders apart, stay the same for one, and stop removeWithin when the root
// now leads elsewhere (here: the identity of another folder stands for "the folder scanned").
TEST_P(FileSystemConformance, EntryIdentityTellsFoldersApartAndStopsRemoveWithinWhenTheRootLeadsElsewhere) {
  backend().makeFile("scanned\\inner\\file", "x");
  backend().makeFile("elsewhere\\inner\\file", "y");
  const Result<EntryIdentity> scanned = fs().folderIdentity(at("scanned"));
  const Result<EntryIdentity> again = fs().folderIdentity(at("scanned"));
  const Result<EntryIdentity> elsewhere = fs().folderIdentity(at("elsewhere"));
  // All three are checked together because they are dereferenced from here on.
  ASSERT_TRUE(scanned.ok() && again.ok() && elsewhere.ok());
  ASSERT_TRUE(scanned->known());
  EXPECT_EQ(*scanned, *again);
  EXPECT_FALSE(*scanned == *elsewhere);
  EXPECT_FALSE(fs().folderIdentity(at("missing")).ok());

  // The full path of the same file that the call also names relative to the root.
  const std::string find = at("scanned\\inner\\file");
  // The path is right but the identity belongs to the other folder, so the call must refuse before
  // it removes anything. The unchanged contents further down confirm that.
  const Status refused = fs().removeWithin(at("scanned"), "inner\\file", find, *elsewhere);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, win32_error::kDirectory);
  EXPECT_EQ(refused.error().text, "open " + at("scanned") + ": " + std::string(kLeadsElsewhere));
  EXPECT_EQ(backend().contents("scanned\\inner\\file"), "x");

  // The same call with the matching identity succeeds, so the refusal came from the identity and
  // not from the path.
  EXPECT_TRUE(fs().removeWithin(at("scanned"), "inner\\file", find, *scanned).ok());
  EXPECT_FALSE(backend().exists("scanned\\inner\\file"));
  // This folder has a file under the same relative name; its own contents show that the removal
  // worked in the right one.
  EXPECT_EQ(backend().contents("elsewhere\\inner\\file"), "y");
}

// ---- opening ----

TEST_P(FileSystemConformance, ProbeReadFailsForAFileHeldWithoutReadSharing) {
  backend().makeFile("held");
  backend().makeFile("free");
  if (auto reason = backend().holdWithoutReadSharing("held")) GTEST_SKIP() << *reason;
  // The extended spelling is used to check that the error names the path exactly as it was given.
  const std::string extended = "\\\\?\\" + at("held");
  const Status probed = fs().probeRead(extended);
  ASSERT_FALSE(probed.ok());
  EXPECT_EQ(probed.error().text, text("open", extended, 32));
  EXPECT_EQ(probed.error().code, 32u);
  EXPECT_TRUE(fs().probeRead("\\\\?\\" + at("free")).ok());
}

// What a walk reads and probes ahead of its visitor (WalkOptions) is what the visitor would have read and
// probed itself: the same attributes, the same failures with the same texts, naming the path the visitor
// spells.
TEST_P(FileSystemConformance, WalkLookingAheadGivesWhatTheVisitorWouldHaveReadItself) {
  backend().makeFile("free", "12345");
  backend().makeFile("frozen", "", /*readOnly=*/true);
  backend().makeFile("held");
  backend().makeFile("sub\\inner\\deep-file", "abc");
  backend().makeFile("sub\\x");
  backend().makeDirectory("closed\\shut");
  // The three preparations that may be impossible do not skip the test. Their results only decide
  // which extra checks on the baseline apply, and both kinds of walk see the same tree.
  const bool held = !backend().holdWithoutReadSharing("held").has_value();
  const bool denied = !backend().denyListing("closed").has_value();
  (void)backend().makeLink("link", "free", /*toDirectory=*/false);
  // Walks with the given options and condenses what each visit reveals into one line per path, so
  // two walks can be compared as maps. The five-byte file that opens gives "other size 5 opens".
  const auto walkWith = [&](const WalkOptions& options) {
    std::map<std::string, std::string> seen;  // path -> what the visitor learnt of it
    const Status walked = fs().walk(
        backend().root(),
        [&](const WalkEntry& entry) {
          std::string what = entry.isDirectory() ? "directory" : "other";
          if (const Error* error = entry.error()) what += " error " + error->text;
          const Result<Attributes> attributes = entry.attributes();
          if (attributes.ok()) {
            what += " size " + std::to_string(attributes->size) + (attributes->readOnly ? " read-only" : "") +
                    (attributes->isLink ? " link" : "") + (attributes->isDirectory ? " dir" : "");
            // Only entries that are not directories are probed.
            if (!attributes->isDirectory) {
              const Status probed = entry.probeRead([&entry] { return "\\\\?\\" + std::string(entry.path()); });
              what += probed.ok() ? " opens" : " probe " + probed.error().text;
            }
          } else {
            what += " attributes " + attributes.error().text;
          }
          seen[std::string(entry.path())] = what;
          return success();
        },
        options);
    EXPECT_TRUE(walked.ok()) << walked.error().text;
    return seen;
  };
  // The baseline uses default options, and every walk that looks ahead is held against it.
  const std::map<std::string, std::string> itself = walkWith({});
  ASSERT_EQ(itself.count(at("sub\\inner\\deep-file")), 1u);
  if (held) {
    // Makes sure the baseline really contains a failed probe; otherwise the comparison would say
    // nothing about how failures are passed on. The check for a listing error below serves the
    // same end.
    EXPECT_NE(itself.at(at("held")).find(" probe "), std::string::npos) << itself.at(at("held"));
  }
  if (denied) {
    EXPECT_NE(itself.at(at("closed")).find(" error "), std::string::npos) << itself.at(at("closed"));
  }
  struct Ahead {
    const char* name;
    std::size_t fromLength;
  };
  // The threshold is compared with the length of the full path, so the second case adds the root,
  // one separator and five units. Directly below the root, "free" with four units falls short and
  // "frozen" with six does not. This splits one tree into entries read ahead and entries read on
  // demand.
  const Ahead aheads[] = {
      {"every entry", 0},
      {"names of five units and more", text::utf16Length(at("")) + 1 + 5},
  };
  for (const Ahead& ahead : aheads) {
    SCOPED_TRACE(ahead.name);
    WalkOptions options;
    options.lookAheadFromLength = ahead.fromLength;
    // Equal maps mean the same set of paths and, for each, the same attributes and error texts.
    EXPECT_EQ(walkWith(options), itself);
  }
}

TEST_P(FileSystemConformance, WalkEntriesProbeAsProbeReadDoesAndNameThePathTheyAreGiven) {
  backend().makeFile("free");
  backend().makeFile("gone");
  backend().makeFile("held");
  const bool held = !backend().holdWithoutReadSharing("held").has_value();
  std::map<std::string, std::string> outcomes;  // path -> the probe's error text, empty when it opened
  const Status walked = fs().walk(backend().root(), [&](const WalkEntry& entry) {
    if (entry.isDirectory()) return success();
    // Gone after the listing: the probe meets a missing file, as the scan would.
    if (entry.path() == at("gone")) {
      EXPECT_TRUE(fs().removeEntry(entry.path()).ok());
    }
    // The probe is given a function that yields the path, and a failure names that path, here the
    // extended form, and not the entry's own spelling.
    const Status probed = entry.probeRead([&entry] { return "\\\\?\\" + std::string(entry.path()); });
    outcomes[std::string(entry.path())] = probed.ok() ? std::string() : probed.error().text;
    return success();
  });
  ASSERT_TRUE(walked.ok()) << walked.error().text;
  EXPECT_EQ(outcomes[at("free")], "");
  // The entry was listed while the file still existed, yet the probe reports it missing: it opens
  // the file and does not answer from the listing.
  EXPECT_EQ(outcomes[at("gone")], text("open", "\\\\?\\" + at("gone"), 2));
  if (held) {
    EXPECT_EQ(outcomes[at("held")], text("open", "\\\\?\\" + at("held"), 32));
  }
}

TEST_P(FileSystemConformance, ProbeReadOfAMissingFileNamesTheOpen) {
  const Status probed = fs().probeRead(at("missing"));
  ASSERT_FALSE(probed.ok());
  EXPECT_EQ(probed.error().text, text("open", at("missing"), 2));
}

TEST_P(FileSystemConformance, StreamsWriteWhatTheyAreGivenAndReportWhereTheyCannotOpen) {
  auto stream = fs().createForWriting(at("report.txt"));
  ASSERT_TRUE(stream.ok()) << stream.error().text;
  EXPECT_EQ((*stream)->path(), at("report.txt"));
  EXPECT_TRUE((*stream)->write("line one\n").ok());
  EXPECT_TRUE((*stream)->write("line two\n").ok());
  // The stream is closed before the contents are compared, so nothing can still be waiting in it.
  EXPECT_TRUE((*stream)->close().ok());
  EXPECT_EQ(backend().contents("report.txt"), "line one\nline two\n");

  auto reader = fs().openForReading(at("report.txt"));
  ASSERT_TRUE(reader.ok());
  EXPECT_TRUE((*reader)->close().ok());

  // Creating a file does not create its folder, so a missing parent gives code 3, where opening a
  // missing file in an existing folder gives 2.
  const auto refused = fs().createForWriting(at("missing\\report.txt"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, text("open", at("missing\\report.txt"), 3));
}

// ---- pickers ----

TEST_P(FileSystemConformance, ListShowsEntriesAsTheyLeadAndRootsAndHomeExist) {
  backend().makeFile("d\\file");
  backend().makeDirectory("d\\sub");
  backend().makeDirectory("target");
  const bool links = !backend().makeLink("d\\link", "target", true);
  auto listed = fs().list(at("d"));
  ASSERT_TRUE(listed.ok()) << listed.error().text;
  std::vector<std::pair<std::string, bool>> entries;
  for (const auto& entry : *listed) entries.emplace_back(entry.name, entry.isDirectory);
  // The order of a listing is not part of what is checked, so both sides are sorted.
  std::sort(entries.begin(), entries.end());
  std::vector<std::pair<std::string, bool>> expected = {{"file", false}, {"sub", true}};
  // In a listing, a link to a directory counts as a directory, so that a picker can offer to open
  // it. That is the opposite of the walk, where the same link is not one.
  if (links) expected.emplace_back("link", true);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);

  const auto missing = fs().list(at("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, text("open", at("missing"), 2));

  const std::vector<std::string> roots = fs().roots();
  ASSERT_FALSE(roots.empty());
  // A root is a drive letter, a colon and a forward slash, such as "C:/", although the other paths
  // use backslashes.
  for (const auto& root : roots) EXPECT_TRUE(root.size() == 3 && root.substr(1) == ":/") << root;
  EXPECT_TRUE(fs().attributes(fs().homeFolder(), LinkPolicy::Follow).ok()) << fs().homeFolder();
}

TEST_P(FileSystemConformance, MakeAbsoluteResolvesAgainstTheCurrentDirectory) {
  const std::string current = backend().currentDirectory();
  // A current directory that is a drive's root already ends in a backslash, and adding another
  // would spoil the expected path.
  const std::string separator = current.back() == '\\' ? "" : "\\";
  // Forward slashes become backslashes and dot elements are resolved, also in a path that was
  // absolute already. An extended path is the exception: it comes back unchanged, with its ".."
  // still in place.
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"x\\y", current + separator + "x\\y"},
      {"x/./y/../z", current + separator + "x\\z"},
      {at("a\\..\\b"), at("b")},
      {"\\\\?\\" + at("a\\..\\b"), "\\\\?\\" + at("a\\..\\b")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<std::string> absolute = fs().makeAbsolute(c.path);
    ASSERT_TRUE(absolute.ok());
    EXPECT_EQ(*absolute, c.expected);
  }
}

// ---- names Windows would otherwise alter ----

// Each name is made, found by the walk under its exact spelling, read and removed through the path the
// walk gave.
void checkNamesRoundTrip(Backend& backend, const std::vector<std::string>& names) {
  // All files are made before the single walk, so every name must be found in the same listing.
  for (const auto& name : names) backend.makeFile("odd\\" + name, "data");
  const std::vector<Visit> visits = walkAll(backend.fs(), backend.at("odd"));
  for (const auto& name : names) {
    // PrintToString escapes bytes that cannot be printed, which keeps the trace readable for names
    // that are not valid text.
    SCOPED_TRACE(::testing::PrintToString(name));
    const std::string path = backend.at("odd\\" + name);
    const auto found = std::find_if(visits.begin(), visits.end(), [&](const Visit& v) { return v.path == path; });
    // An assertion that fails here leaves only this helper; the test that called it goes on with
    // its next statement.
    ASSERT_NE(found, visits.end());
    EXPECT_EQ(found->error, "");
    const Result<Attributes> attributes = backend.fs().attributes(path, LinkPolicy::NoFollowFinal);
    ASSERT_TRUE(attributes.ok()) << attributes.error().text;
    // The four bytes of "data" show that the path led to this file. A name such as NUL, taken as a
    // device, would not give that size.
    EXPECT_EQ(attributes->size, 4);
    const Status removed = backend.fs().removeEntry(path);
    EXPECT_TRUE(removed.ok()) << removed.error().text;
    EXPECT_FALSE(backend.exists("odd\\" + name));
  }
}

TEST_P(FileSystemConformance, NamesWindowsWouldNormaliseAreWalkedReadAndRemovedExactly) {
  checkNamesRoundTrip(backend(), {"trailing dot.", "trailing space ", "CON", "NUL", "aux.txt", "com1.log"});
  // The helper has removed its own files by now. This covers a folder whose trailing dot Windows
  // would normally drop, both as the root of a removal and as part of the path to what is inside.
  backend().makeFile("odd\\dir.\\inside");
  const Status removed = fs().removeTree(at("odd\\dir."));
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(backend().exists("odd\\dir."));
}

TEST_P(FileSystemConformance, NamesThatAreNotUnicodeRoundTrip) {
  std::string reason;
  // Without a name the backend fills in the reason, which becomes the skip message.
  const std::optional<std::string> name = backend().nonUnicodeName(reason);
  if (!name) GTEST_SKIP() << reason;
  checkNamesRoundTrip(backend(), {*name});
}

// Runs every test once per backend kind. The kind's name becomes part of the test's name, so it
// must be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, FileSystemConformance, ::testing::ValuesIn(backendKinds()),
                         [](const ::testing::TestParamInfo<BackendKind>& kind) { return kind.param.name; });

}  // namespace
}  // namespace tessvane::platform::testing

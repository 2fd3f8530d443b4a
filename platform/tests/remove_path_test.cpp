// removePath against every backend, and the calls it makes, seen through a recording wrapper.
#include "pathrules/remove_path.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"
#include "platform/tests/backend.h"
#include "platform/text.h"

namespace tessvane::platform::testing {
namespace {

// gtest builds a new fixture object for every test and backend kind, so SetUp makes a backend for
// that one run. The accessors dereference backend_ and so need SetUp to have run first.
class RemovePath : public ::testing::TestWithParam<BackendKind> {
 protected:
  void SetUp() override { backend_ = GetParam().make(); }
  Backend& backend() { return *backend_; }
  [[nodiscard]] std::string at(std::string_view relative) const { return backend_->at(relative); }
  // Hands back the Status unchecked, since some tests expect a failure. The path goes through as
  // given, so a test that means something under the root has to wrap it in at() itself.
  Status remove(std::string_view path) { return pathrules::removePath(path, backend_->fs()); }

 private:
  std::unique_ptr<Backend> backend_;
};

// A relative path under the backend's root whose full path is `units` UTF-16 units long.
std::string relativeOfLength(const Backend& backend, std::size_t units) {
  // The 1 is the separator between the root and the relative path. With a root of 20 units and a
  // target of 300 this leaves 279. The root has to be shorter than units - 1, since the
  // subtraction is unsigned and would wrap to a huge count.
  std::size_t remaining = units - text::utf16Length(backend.root()) - 1;
  std::string relative;
  while (remaining > 0) {
    // File systems limit a single name as well as the whole path, so the length is spread over
    // short elements. The 279 units become 60 + 60 + 60 + 60 + 39.
    const std::size_t element = std::min<std::size_t>(remaining, 60);
    relative.append(element, 'x');
    remaining -= element;
    if (remaining > 0) {
      // The separator replaces the last x instead of being added, so the total stays exact: a
      // piece of 60 is a name of 59 and its backslash. The last piece gets none, so the path ends
      // in a name.
      relative.back() = '\\';
    }
  }
  return relative;
}

TEST_P(RemovePath, AnEmptyPathIsAnErrorAndTouchesNothing) {
  backend().makeFile("kept");
  const Status removed = remove("");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().text, "empty path");
  EXPECT_TRUE(backend().exists("kept"));
}

TEST_P(RemovePath, APathThatNamesNothingIsSuccess) {
  // A missing last element, a missing folder on the way, and a path that is already in extended
  // form.
  for (const std::string& path : {at("missing"), at("missing\\below"), "\\\\?\\" + at("missing")}) {
    SCOPED_TRACE(path);
    const Status removed = remove(path);
    EXPECT_TRUE(removed.ok()) << removed.error().text;
  }
}

TEST_P(RemovePath, ADirectoryOfSeveralLevelsGoesWhole) {
  // Covers depth, a read-only file among ordinary entries, and a folder with nothing in it, each
  // of which takes a different step to clear.
  backend().makeFile("tree\\a\\b\\c\\file", "x");
  backend().makeFile("tree\\a\\frozen", "x", /*readOnly=*/true);
  backend().makeDirectory("tree\\empty");
  const Status removed = remove(at("tree"));
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(backend().exists("tree"));
}

TEST_P(RemovePath, AReadOnlyFileGoes) {
  backend().makeFile("frozen", "x", /*readOnly=*/true);
  const Status removed = remove(at("frozen"));
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(backend().exists("frozen"));
}

TEST_P(RemovePath, AFileOfThreeHundredCharactersGoesThroughItsExtendedForm) {
  const std::string relative = relativeOfLength(backend(), 300);
  backend().makeFile(relative, "x");
  // Checks the helper's arithmetic: if the path came out below MAX_PATH (260), the removal could
  // pass without needing the extended form.
  ASSERT_EQ(text::utf16Length(at(relative)), 300u);
  const Status removed = remove(at(relative));
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(backend().exists(relative));
}

TEST_P(RemovePath, AFileReachableOnlyThroughItsExtendedFormIsFoundAndRemoved) {
  const std::string relative = relativeOfLength(backend(), 280);
  backend().makeFile(relative, "x");
  if (!backend().rejectsLongPlainPaths()) GTEST_SKIP() << "this system accepts plain paths beyond MAX_PATH";
  // Both lookups have to come out this way for the test to mean anything. A missing path counts as
  // success, so a removal that trusted the failed plain lookup could return ok and leave the file
  // behind.
  ASSERT_FALSE(backend().fs().attributes(at(relative), LinkPolicy::NoFollowFinal).ok());
  ASSERT_TRUE(backend().fs().attributes("\\\\?\\" + at(relative), LinkPolicy::NoFollowFinal).ok());
  const Status removed = remove(at(relative));
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(backend().exists(relative));
}

TEST_P(RemovePath, ALinkToADirectoryGoesAndItsTargetStays) {
  backend().makeFile("target\\kept");
  // Where the system cannot make the link, the reason comes back and the test is skipped rather
  // than failed.
  if (auto reason = backend().makeLink("link", "target", /*toDirectory=*/true)) GTEST_SKIP() << *reason;
  const Status removed = remove(at("link"));
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(backend().exists("link"));
  EXPECT_TRUE(backend().exists("target\\kept"));
}

TEST_P(RemovePath, AFailureComesBackWithTheFileSystemsText) {
  backend().makeFile("tree\\stuck");
  std::uint32_t code = 0;
  // Fills in the code that the refused removal gives on this backend, so the expected text needs
  // no fixed system wording. The error names the stuck child, not the tree that was asked for.
  if (auto reason = backend().denyRemoval("tree\\stuck", code)) GTEST_SKIP() << *reason;
  const Status removed = remove(at("tree"));
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().text, "unlinkat " + at("tree\\stuck") + ": " + backend().message(code));
}

INSTANTIATE_TEST_SUITE_P(Backends, RemovePath, ::testing::ValuesIn(backendKinds()),
                         [](const ::testing::TestParamInfo<BackendKind>& kind) { return kind.param.name; });

// Forwards to a memory file system and notes every removal it is asked for.
class RecordingFileSystem final : public FileSystem {
 public:
  // Keeps a reference, so the memory file system has to outlive the recorder.
  explicit RecordingFileSystem(MemoryFileSystem& inner) : inner_(inner) {}
  std::vector<std::string> calls;

  Result<std::string> makeAbsolute(std::string_view path) const override { return inner_.makeAbsolute(path); }
  Result<Attributes> attributes(std::string_view path, LinkPolicy policy) override {
    // Noted before forwarding, so a lookup that fails is listed too. The long-path rows need that
    // to show the plain try before the extended one.
    calls.push_back("attributes " + std::string(path));
    return inner_.attributes(path, policy);
  }
  Status walk(std::string_view root, const WalkVisitor& visitor, const WalkOptions& options = {}) override {
    return inner_.walk(root, visitor, options);
  }
  Status probeRead(std::string_view path) override { return inner_.probeRead(path); }
  Status removeEntry(std::string_view path) override {
    calls.push_back("removeEntry " + std::string(path));
    return inner_.removeEntry(path);
  }
  Status removeTree(std::string_view path) override {
    calls.push_back("removeTree " + std::string(path));
    return inner_.removeTree(path);
  }
  Status removeWithin(std::string_view root, std::string_view relative, std::string_view path,
                      const EntryIdentity& rootIdentity = {}, const ExpectedEntry& expected = {}) override {
    // Leaves out the root and the full path, so expectations on this call pin which finds were
    // tried and in what order, not the form of their paths.
    calls.push_back("removeWithin " + std::string(relative));
    return inner_.removeWithin(root, relative, path, rootIdentity, expected);
  }
  Result<std::vector<DirectoryEntry>> list(std::string_view directory) override { return inner_.list(directory); }
  std::vector<std::string> roots() override { return inner_.roots(); }
  std::string homeFolder() override { return inner_.homeFolder(); }
  Result<std::unique_ptr<InputStream>> openForReading(std::string_view path) override {
    return inner_.openForReading(path);
  }
  Result<std::unique_ptr<OutputStream>> createForWriting(std::string_view path) override {
    return inner_.createForWriting(path);
  }

 private:
  MemoryFileSystem& inner_;
};

TEST(RemovePathCalls, EachKindOfTargetGoesToTheRightRemovalInTheRightForm) {
  const std::string longName(270, 'n');
  const struct {
    const char* name;
    std::string path;
    // The exact sequence. A first lookup that succeeds is the only one; after a failed one the
    // extended form is tried. If both fail, removeTree still gets the path: plain for the 9 units
    // of C:\d\gone, extended for the 278 of the long one.
    std::vector<std::string> calls;
  } cases[] = {
      {"file", "C:\\d\\file", {"attributes C:\\d\\file", "removeEntry C:\\d\\file"}},
      {"directory with entries", "C:\\d\\full", {"attributes C:\\d\\full", "removeTree C:\\d\\full"}},
      {"link to a directory", "C:\\d\\link", {"attributes C:\\d\\link", "removeEntry C:\\d\\link"}},
      {"relative path", "d\\file", {"attributes d\\file", "removeEntry d\\file"}},
      {"long path, refused plain",
       "C:\\d\\" + longName,
       {"attributes C:\\d\\" + longName, "attributes \\\\?\\C:\\d\\" + longName,
        "removeEntry \\\\?\\C:\\d\\" + longName}},
      {"missing, short", "C:\\d\\gone", {"attributes C:\\d\\gone", "attributes \\\\?\\C:\\d\\gone", "removeTree C:\\d\\gone"}},
      {"missing, long",
       "C:\\gone\\" + longName,
       {"attributes C:\\gone\\" + longName, "attributes \\\\?\\C:\\gone\\" + longName,
        "removeTree \\\\?\\C:\\gone\\" + longName}},
      {"extended", "\\\\?\\C:\\d\\file", {"attributes \\\\?\\C:\\d\\file", "removeEntry \\\\?\\C:\\d\\file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, since a row removes its own target and would change what the next
    // one finds.
    MemoryFileSystem memory("C:\\");
    memory.addFile("C:\\d\\file");
    memory.addFile("C:\\d\\full\\inside");
    memory.addDirectory("C:\\d\\target");
    memory.addLink("C:\\d\\link", "C:\\d\\target");
    memory.addFile("C:\\d\\" + longName);
    RecordingFileSystem recording(memory);
    const Status removed = pathrules::removePath(c.path, recording);
    EXPECT_TRUE(removed.ok()) << removed.error().text;
    EXPECT_EQ(recording.calls, c.calls);
  }
}

}  // namespace
}  // namespace tessvane::platform::testing

namespace tessvane::platform::testing {
namespace {

// A batch goes after a find below one it removed no more: that find went with it. Names that sort
// between a folder and the finds inside it ("x1" between "x" and "x\\y") do not hide that, and a find
// below one whose removal failed is still gone after.
TEST(RemovePathCalls, ABatchSkipsFindsBelowOneItRemovedAndOnlyThose) {
  MemoryFileSystem memory("C:\\");
  for (const char* file : {"C:\\r\\x\\y", "C:\\r\\x\\z\\deep", "C:\\r\\x1", "C:\\r\\stuck\\held", "C:\\r\\stuck\\free"}) {
    memory.addFile(file);
  }
  memory.addFault("C:\\r\\stuck\\held", Fault::RemoveDenied);
  RecordingFileSystem recording(memory);
  pathrules::FoundRemover remover("C:\\r", recording);
  // Removing x covers x\y, x\z and x\z\deep, which return ok without a call even though x1 came in
  // between. Only stuck fails, because of the file held inside it.
  for (const char* find : {"C:\\r\\x", "C:\\r\\x1", "C:\\r\\x\\y", "C:\\r\\x\\z", "C:\\r\\x\\z\\deep", "C:\\r\\stuck"}) {
    const Status removed = remover.remove(find);
    EXPECT_EQ(removed.ok(), std::string_view(find) != "C:\\r\\stuck") << find;
  }
  EXPECT_FALSE(remover.remove("C:\\r\\stuck\\held").ok());
  // Seven finds make four calls. The last is there because stuck itself failed, so its child could
  // not be taken as gone.
  EXPECT_EQ(recording.calls, (std::vector<std::string>{"removeWithin x", "removeWithin x1", "removeWithin stuck",
                                                       "removeWithin stuck\\held"}));
  EXPECT_FALSE(memory.attributes("C:\\r\\x", LinkPolicy::NoFollowFinal).ok());
  // The failed removal of stuck still cleared what it could.
  EXPECT_FALSE(memory.attributes("C:\\r\\stuck\\free", LinkPolicy::NoFollowFinal).ok());
}

}  // namespace
}  // namespace tessvane::platform::testing

// `tessvane-cli restore` on the host's own file system against a writer of the folders around the record:
// the record's folder swapped at the question for a link to a folder the writer could not read or write
// (mode 700, a file of the moved one's name in it), the same swap for another folder of the writer's, and
// a record the writer wrote or copied. The restore acts on the record's own folder or on nothing; the
// writer's targets stay as they were.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/tests/fakes.h"
#include "platform/host_file_system.h"
#include "platform/host_path.h"

namespace tessvane::cli {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class HostRestoreAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/tessvane-restore-attack-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    // The folder holding the file stays below the limit, the file is past it: the file alone is a find.
    deep_ = base_ / "tree" / std::string(200, 'd') / std::string(12, 'e');
    fs::create_directories(deep_);
    std::ofstream(deep_ / "one.txt") << "one";
    fs::create_directories(base_ / "short");
    // What the writer wants moved or overwritten: a folder only root may enter, with a file of the moved
    // one's name.
    fs::create_directories(base_ / "secret");
    std::ofstream(base_ / "secret" / "one.txt") << "secret";
    fs::permissions(base_ / "secret", fs::perms::owner_all);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  [[nodiscard]] static std::string windows(const fs::path& path) { return platform::host::pathFromHost(path.string()); }

  // Runs a command with `beforeAnswer` done when the question is asked (answered yes).
  int run(const std::vector<std::string>& arguments, const std::function<void()>& beforeAnswer = {}) {
    out_.text.clear();
    err_.text.clear();
    Services services{fileSystem_, clock_, true, stop_, out_, err_, true, false,
                      [&]() -> std::optional<std::string> {
                        if (beforeAnswer) beforeAnswer();
                        return "y";
                      },
                      {}};
    services.recordKey = [] {
      return Result<platform::RecordKey>(platform::RecordKey(platform::RecordKey::Bytes{42, 1, 2}));
    };
    return runCommandLine(arguments, services);
  }
  // Moves the long file into short/ and gives the record's host path.
  fs::path moved() {
    EXPECT_EQ(run({"move", windows(base_ / "tree"), "--to", windows(base_ / "short"), "--yes", "--walk"}), 0)
        << err_.text << out_.text;
    EXPECT_EQ(contentsOf(base_ / "short" / "one.txt"), "one");
    for (const auto& entry : fs::directory_iterator(base_ / "short")) {
      if (entry.path().extension() == ".jsonl") return entry.path();
    }
    ADD_FAILURE() << "no record";
    return {};
  }

  platform::HostFileSystem fileSystem_;
  testing::SteppingClock clock_;
  std::atomic<bool> stop_{false};
  testing::StringStream out_{"standard output"};
  testing::StringStream err_{"standard error"};
  fs::path base_;
  fs::path deep_;
};

TEST_F(HostRestoreAttack, TheRecordsFolderSwappedAtTheQuestionLeadsNowhereElse) {
  for (const bool asLink : {true, false}) {
    SCOPED_TRACE(asLink ? "for a link to a root-only folder" : "for another folder");
    TearDown();
    SetUp();
    const fs::path record = moved();
    const int code = run({"restore", windows(record)}, [&] {
      fs::rename(base_ / "short", base_ / "short-held");
      if (asLink) {
        fs::create_directory_symlink(base_ / "secret", base_ / "short");
      } else {
        fs::create_directories(base_ / "short");
        std::ofstream(base_ / "short" / "one.txt") << "planted";
      }
    });
    EXPECT_EQ(code, 0) << err_.text << out_.text;
    // What came back is the moved file, out of the folder that was held.
    EXPECT_EQ(contentsOf(deep_ / "one.txt"), "one") << out_.text;
    EXPECT_FALSE(fs::exists(base_ / "short-held" / "one.txt"));
    EXPECT_EQ(contentsOf(base_ / "secret" / "one.txt"), "secret");
    if (!asLink) {
      EXPECT_EQ(contentsOf(base_ / "short" / "one.txt"), "planted");
    }
    // The log names where the entry really came from.
    EXPECT_NE(out_.text.find("short-held"), std::string::npos) << out_.text;
  }
}

TEST_F(HostRestoreAttack, ARecordTheWriterMadeOrCopiedIsRefusedWhole) {
  const fs::path record = moved();
  const std::string genuine = contentsOf(record);
  // A copy of the genuine record, with a file of the moved one's name, in another folder.
  fs::create_directories(base_ / "copy");
  fs::copy_file(record, base_ / "copy" / record.filename());
  std::ofstream(base_ / "copy" / "one.txt") << "copied";
  // The record edited to send the entry into the secret folder (paths as JSON writes them).
  const auto json = [](std::string path) {
    for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 2)) path.insert(at, 1, '\\');
    return path;
  };
  std::string edited = genuine;
  const std::string tree = json(windows(base_ / "tree"));
  const std::string secret = json(windows(base_ / "secret"));
  for (std::size_t at = edited.find(tree); at != std::string::npos; at = edited.find(tree, at + secret.size())) {
    edited.replace(at, tree.size(), secret);
  }
  ASSERT_NE(edited, genuine);
  const struct {
    const char* what;
    fs::path path;
    std::string contents;  // empty: left as it is
  } cases[] = {
      {"edited to another root", record, edited},
      {"a copy in another folder", base_ / "copy" / record.filename(), ""},
      {"a folder", base_ / "short", ""},
      {"a link to the record", base_ / "record-link.jsonl", ""},
  };
  fs::create_symlink(record, base_ / "record-link.jsonl");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.contents.empty()) std::ofstream(c.path, std::ios::binary | std::ios::trunc) << c.contents;
    EXPECT_EQ(run({"restore", windows(c.path), "--yes"}), 2) << out_.text;
    EXPECT_NE(err_.text.find("Error: cannot read the record"), std::string::npos) << err_.text;
    EXPECT_EQ(contentsOf(base_ / "short" / "one.txt"), "one");
    EXPECT_EQ(contentsOf(base_ / "copy" / "one.txt"), "copied");
    EXPECT_EQ(contentsOf(base_ / "secret" / "one.txt"), "secret");
    EXPECT_FALSE(fs::exists(deep_ / "one.txt"));
    if (!c.contents.empty()) std::ofstream(c.path, std::ios::binary | std::ios::trunc) << genuine;
  }
  // The genuine record, unchanged, still restores.
  EXPECT_EQ(run({"restore", windows(record), "--yes"}), 0) << err_.text;
  EXPECT_EQ(contentsOf(deep_ / "one.txt"), "one");
}

// A name is anybody's text: what the question, the dry run and the log print of it cannot redraw a
// terminal or reorder the line around it.
TEST_F(HostRestoreAttack, ControlCharactersInNamesAreShownEscaped) {
  const std::string name = std::string("evil\x1b[2J\xe2\x80\xae") + "txt.exe";
  std::ofstream(deep_ / name) << "evil";
  const fs::path record = moved();
  EXPECT_EQ(run({"restore", windows(record), "--dry-run"}), 1) << err_.text;
  EXPECT_EQ(out_.text.find('\x1b'), std::string::npos) << out_.text;
  EXPECT_EQ(out_.text.find("\xe2\x80\xae"), std::string::npos) << out_.text;
  EXPECT_NE(out_.text.find("evil<U+001B>[2J<U+202E>txt.exe"), std::string::npos) << out_.text;
  EXPECT_EQ(run({"restore", windows(record), "--yes"}), 0) << err_.text;
  EXPECT_EQ(out_.text.find('\x1b'), std::string::npos) << out_.text;
  EXPECT_EQ(contentsOf(deep_ / name), "evil");
}

}  // namespace
}  // namespace tessvane::cli

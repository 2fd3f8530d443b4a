// Files another program holds open, on the real Windows file system (under Wine in CI): a removal
// meets the holder's share mode and answers at once. Held without delete sharing the file stays and
// the removal reports the sharing violation instead of waiting for the holder; held with delete
// sharing it goes.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "pathrules/remove_path.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "platform/win32_file_system.h"

namespace tessvane::platform {
namespace {

class Held {
 public:
  Held(const std::string& path, DWORD share)
      : handle_(::CreateFileW(text::toWide("\\\\?\\" + path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { release(); }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (valid()) ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
  }

 private:
  HANDLE handle_;
};

bool exists(const std::string& path) {
  return ::GetFileAttributesW(text::toWide("\\\\?\\" + path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

class Win32Sharing : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(length, 0u);
    root_ = text::fromWide(std::wstring_view(temp, length)) + "tessvane-sharing-" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(text::toWide(root_).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
  }
  void TearDown() override { (void)fileSystem_.removeTree(root_); }

  std::string root_;
  Win32FileSystem fileSystem_;
};

TEST_F(Win32Sharing, AFileHeldWithoutDeleteSharingIsReportedNotWaitedFor) {
  struct Removal {
    const char* name;
    std::function<Status(Win32FileSystem&, const std::string& dir, const std::string& file)> run;
    const char* label;  // every one names the held file
  };
  const Removal removals[] = {
      {"single removal", [](Win32FileSystem& fs, const std::string&, const std::string& file) { return fs.removeEntry(file); },
       "remove "},
      {"tree removal", [](Win32FileSystem& fs, const std::string& dir, const std::string&) { return fs.removeTree(dir); },
       "unlinkat "},
      {"removePath", [](Win32FileSystem& fs, const std::string&, const std::string& file) {
         return pathrules::removePath(file, fs);
       }, "remove "},
      {"removal from the scanned root",
       [](Win32FileSystem& fs, const std::string& dir, const std::string&) {
         return fs.removeWithin(dir, "held", dir + "\\held");
       },
       "remove "},
  };
  for (const auto& removal : removals) {
    SCOPED_TRACE(removal.name);
    const std::string dir = root_ + "\\tree";
    const std::string file = dir + "\\held";
    ASSERT_TRUE(::CreateDirectoryW(text::toWide(dir).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    Held holder(file, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(holder.valid());
    Held neighbour(dir + "\\neighbour", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    neighbour.release();

    const Status removed = removal.run(fileSystem_, dir, file);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code, 32u) << removed.error().text;
    EXPECT_EQ(removed.error().text.rfind(std::string(removal.label) + file + ": ", 0), 0u) << removed.error().text;
    EXPECT_TRUE(exists(file));

    holder.release();
    const Status afterwards = fileSystem_.removeTree(dir);
    EXPECT_TRUE(afterwards.ok()) << afterwards.error().text;
    EXPECT_FALSE(exists(dir));
  }
}

// Whether the folder's listing shows the name: an entry whose deletion is pending is listed, though it
// can no longer be opened.
bool listed(const std::string& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE find = ::FindFirstFileW(text::toWide("\\\\?\\" + path).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return true;
}

// Held with delete sharing, the file goes: at once where the system deletes with POSIX semantics, else
// only when the holder closes it. A removal that says it went must leave the name free right then;
// one that cannot says the deletion is pending, and the name goes once the holder lets go.
TEST_F(Win32Sharing, AFileHeldWithDeleteSharingIsGoneWhenReportedGoneAndOtherwiseReportedPending) {
  struct Removal {
    const char* name;
    std::function<Status(Win32FileSystem&, const std::string& dir, const std::string& file)> run;
  };
  const Removal removals[] = {
      {"single removal", [](Win32FileSystem& fs, const std::string&, const std::string& file) { return fs.removeEntry(file); }},
      {"removal of the listed find",
       [](Win32FileSystem& fs, const std::string& dir, const std::string& file) {
         const Result<Attributes> seen = fs.attributes(file, LinkPolicy::NoFollowFinal);
         if (!seen.ok()) return Status(seen.error());
         return fs.removeWithin(dir, "shared", file, *fs.folderIdentity(dir), ExpectedEntry{seen->identity, false, true});
       }},
      {"tree removal", [](Win32FileSystem& fs, const std::string& dir, const std::string&) { return fs.removeTree(dir); }},
  };
  for (const auto& removal : removals) {
    SCOPED_TRACE(removal.name);
    const std::string dir = root_ + "\\tree";
    const std::string file = dir + "\\shared";
    ASSERT_TRUE(::CreateDirectoryW(text::toWide(dir).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    Held holder(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(holder.valid());
    const Status removed = removal.run(fileSystem_, dir, file);
    if (removed.ok()) {
      EXPECT_FALSE(listed(file));
    } else {
      EXPECT_EQ(removed.error().code, win32_error::kDeletePending) << removed.error().text;
      EXPECT_EQ(removed.error().text, "remove " + file + ": " + std::string(kDeletionPending));
      EXPECT_TRUE(listed(file));
    }
    holder.release();
    EXPECT_FALSE(listed(file));
    (void)fileSystem_.removeTree(dir);
  }
}

}  // namespace
}  // namespace tessvane::platform

namespace tessvane::platform {
namespace {

// A batch of removals keeps the folders on the way to one find open for the next, and on Windows goes
// through them again without looking: held without delete sharing, nobody can rename one out of the
// tree or put something else in its place meanwhile. Once the batch is done with, they are free again.
TEST_F(Win32Sharing, FoldersABatchKeepsForTheNextFindCannotBeRenamedUntilItIsDoneWith) {
  for (const char* folder : {"\\tree", "\\tree\\a", "\\tree\\a\\b"}) {
    ASSERT_TRUE(::CreateDirectoryW(text::toWide(root_ + folder).c_str(), nullptr));
  }
  for (const char* file : {"\\tree\\a\\b\\f1", "\\tree\\a\\b\\f2"}) Held(root_ + file, FILE_SHARE_READ).release();
  const auto rename = [&](const char* from, const char* to) {
    return ::MoveFileExW(text::toWide("\\\\?\\" + root_ + from).c_str(), text::toWide("\\\\?\\" + root_ + to).c_str(), 0) != 0;
  };
  {
    const auto removals = fileSystem_.removalsWithin(root_ + "\\tree");
    const Status first = removals->remove("a\\b\\f1", root_ + "\\tree\\a\\b\\f1");
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_FALSE(rename("\\tree\\a", "\\moved-a"));
    EXPECT_FALSE(rename("\\tree\\a\\b", "\\moved-b"));
    const Status second = removals->remove("a\\b\\f2", root_ + "\\tree\\a\\b\\f2");
    ASSERT_TRUE(second.ok()) << second.error().text;
    EXPECT_FALSE(exists(root_ + "\\tree\\a\\b\\f2"));
  }
  EXPECT_TRUE(rename("\\tree\\a\\b", "\\moved-b"));
  EXPECT_TRUE(rename("\\tree\\a", "\\moved-a"));
}

}  // namespace
}  // namespace tessvane::platform

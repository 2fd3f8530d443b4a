// The Windows backend between the system and what the system may answer but Wine will not produce on
// its own: a deletion still pending, a listing that begins with "no such file", listings without file
// identities, older deletion forms, an entry swapped since its listing, and, above all, a system that
// opens what a link points to where the link itself was asked for. A layer over the real calls injects
// each answer; the files are real (under Wine in CI).
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pathrules/remove_path.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "platform/win32_file_system.h"
#include "platform/win32_nt_layer.h"

namespace tessvane::platform {
namespace {

constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS kDirectoryNotEmpty = static_cast<NTSTATUS>(0xC0000101);
constexpr NTSTATUS kCannotDelete = static_cast<NTSTATUS>(0xC0000121);
constexpr int kFileIdFullDirectoryInformation = 38;
constexpr int kFileInternalInformation = 6;
constexpr int kFileDispositionInformation = 13;
constexpr int kFileDispositionInformationEx = 64;

// The real calls, with the name each handle was opened by remembered, and hooks a test sets.
class InjectingLayer final : public NtLayer {
 public:
  struct Create {
    std::string name;  // the last element opened; for a directory opened anew, the directory's
    ACCESS_MASK access;
  };
  std::function<std::optional<NTSTATUS>(const Create&)> onCreate;
  std::function<std::optional<NTSTATUS>(const std::string& name, int informationClass, bool restart)> onQueryDirectory;
  std::function<void(const std::string& name, int informationClass, void* buffer)> afterQueryDirectory;
  std::function<void(const std::string& name, int informationClass, void* buffer)> afterQueryInformation;
  std::function<std::optional<NTSTATUS>(const std::string& name, int informationClass, const void* buffer)> onSetInformation;

  std::vector<Create> creates() {
    const std::lock_guard lock(mutex_);
    return creates_;
  }

  NTSTATUS createFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                      ULONG share, ULONG disposition, ULONG options) override {
    std::string name = text::fromWide(std::wstring_view(attributes->ObjectName->Buffer,
                                                        attributes->ObjectName->Length / sizeof(wchar_t)));
    if (name.empty()) name = nameOf(attributes->RootDirectory);
    const Create create{name, access};
    {
      const std::lock_guard lock(mutex_);
      creates_.push_back(create);
    }
    if (onCreate) {
      if (const auto status = onCreate(create)) return *status;
    }
    const NTSTATUS status = systemNtLayer().createFile(handle, access, attributes, io, share, disposition, options);
    if (NT_SUCCESS(status)) {
      const std::lock_guard lock(mutex_);
      names_[*handle] = name;
    }
    return status;
  }
  NTSTATUS queryDirectory(HANDLE directory, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                          FILE_INFORMATION_CLASS informationClass, BOOLEAN single, PUNICODE_STRING fileName,
                          BOOLEAN restart) override {
    const std::string name = nameOf(directory);
    if (onQueryDirectory) {
      if (const auto status = onQueryDirectory(name, informationClass, restart != FALSE)) return *status;
    }
    const NTSTATUS status =
        systemNtLayer().queryDirectory(directory, io, buffer, length, informationClass, single, fileName, restart);
    if (NT_SUCCESS(status) && afterQueryDirectory) afterQueryDirectory(name, informationClass, buffer);
    return status;
  }
  NTSTATUS queryInformation(HANDLE handle, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                            FILE_INFORMATION_CLASS informationClass) override {
    const NTSTATUS status = systemNtLayer().queryInformation(handle, io, buffer, length, informationClass);
    if (NT_SUCCESS(status) && afterQueryInformation) afterQueryInformation(nameOf(handle), informationClass, buffer);
    return status;
  }
  NTSTATUS setInformation(HANDLE handle, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                          FILE_INFORMATION_CLASS informationClass) override {
    if (onSetInformation) {
      if (const auto status = onSetInformation(nameOf(handle), informationClass, buffer)) return *status;
    }
    return systemNtLayer().setInformation(handle, io, buffer, length, informationClass);
  }

 private:
  std::string nameOf(HANDLE handle) {
    const std::lock_guard lock(mutex_);
    const auto found = names_.find(handle);
    return found == names_.end() ? std::string() : found->second;
  }

  std::mutex mutex_;
  std::map<HANDLE, std::string> names_;  // handles are reused once closed; the newest name wins
  std::vector<Create> creates_;
};

// The entries of a FILE_ID_FULL_DIR_INFORMATION buffer (the layout the backend asks for first).
struct IdFullEntry {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER Times[4];
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  ULONG EaSize;
  LARGE_INTEGER FileId;
  WCHAR FileName[1];
};

template <typename Visit>
void forEachEntry(void* buffer, Visit&& visit) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (;;) {
    auto* entry = reinterpret_cast<IdFullEntry*>(bytes);
    visit(*entry, text::fromWide(std::wstring_view(entry->FileName, entry->FileNameLength / sizeof(wchar_t))));
    if (entry->NextEntryOffset == 0) return;
    bytes += entry->NextEntryOffset;
  }
}

class Win32Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(length, 0u);
    // Wine reuses small process ids from run to run, so the clock makes the name unique as well.
    static int counter = 0;
    LARGE_INTEGER ticks{};
    ::QueryPerformanceCounter(&ticks);
    root_ = text::fromWide(std::wstring_view(temp, length)) + "tessvane-faults-" +
            std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(ticks.QuadPart) + "-" +
            std::to_string(++counter);
    ASSERT_TRUE(::CreateDirectoryW(wide(root_).c_str(), nullptr));
  }
  void TearDown() override {
    for (const std::string& path : readOnly_) ::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    Win32FileSystem plain;
    (void)plain.removeTree(root_);
  }

  static std::wstring wide(const std::string& path) { return text::toWide("\\\\?\\" + path); }
  [[nodiscard]] std::string at(const std::string& relative) const { return root_ + "\\" + relative; }
  void makeDirectory(const std::string& relative) { ASSERT_TRUE(::CreateDirectoryW(wide(at(relative)).c_str(), nullptr)); }
  void makeFile(const std::string& relative, const std::string& contents = "canary", bool readOnly = false) {
    const HANDLE file = ::CreateFileW(wide(at(relative)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
    DWORD written = 0;
    ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    ::CloseHandle(file);
    if (readOnly) setReadOnly(relative);
  }
  void setReadOnly(const std::string& relative) {
    ASSERT_TRUE(::SetFileAttributesW(wide(at(relative)).c_str(), FILE_ATTRIBUTE_READONLY));
    readOnly_.push_back(at(relative));
  }
  [[nodiscard]] bool exists(const std::string& relative) const {
    return ::GetFileAttributesW(wide(at(relative)).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  [[nodiscard]] bool isReadOnly(const std::string& relative) const {
    const DWORD attributes = ::GetFileAttributesW(wide(at(relative)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }
  std::vector<std::string> walked(FileSystem& fs, const std::string& relative, std::vector<std::string>* errors = nullptr) {
    std::vector<std::string> paths;
    const Status status = fs.walk(at(relative), [&](const WalkEntry& entry) {
      paths.emplace_back(entry.path().substr(root_.size() + 1));
      if (entry.error() != nullptr && errors != nullptr) errors->push_back(entry.error()->text);
      return success();
    });
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().text);
    return paths;
  }

  // Listings show the entries of these names as symbolic links: how a system that opens a link's
  // target in its place (Wine with a host link) shows them.
  void listAsLinks(std::vector<std::string> names) {
    layer_.afterQueryDirectory = [names = std::move(names)](const std::string&, int informationClass, void* buffer) {
      if (informationClass != kFileIdFullDirectoryInformation) return;
      forEachEntry(buffer, [&names](IdFullEntry& entry, const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) return;
        entry.FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        entry.EaSize = IO_REPARSE_TAG_SYMLINK;
      });
    };
  }

  std::string root_;
  std::vector<std::string> readOnly_;
  InjectingLayer layer_;
};

// An entry whose deletion another program left pending is listed still, and cannot be opened: a walk
// passes over it as gone, while a removal, after which its name stays until that program closes it,
// says so instead of counting it gone.
TEST_F(Win32Faults, AnEntryWhoseDeletionIsPendingIsPassedOverByTheWalkAndReportedPendingByARemoval) {
  makeDirectory("d");
  makeDirectory("d\\going");
  makeFile("d\\going\\inside");
  makeFile("d\\f");
  layer_.onCreate = [](const InjectingLayer::Create& create) -> std::optional<NTSTATUS> {
    if (create.name == "f" || create.name == "going") return kDeletePending;
    return std::nullopt;
  };
  Win32FileSystem fs(layer_, true);
  const Status removed = fs.removeEntry(at("d\\f"));
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().code, 303u);
  EXPECT_EQ(removed.error().text, "remove " + at("d\\f") + ": " + std::string(kDeletionPending));
  std::vector<std::string> errors;
  EXPECT_EQ(walked(fs, "d", &errors), (std::vector<std::string>{"d", "d\\f"}));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(Win32Faults, ADirectoryWhoseFirstListingFindsNothingIsEmptyNotMissing) {
  layer_.onQueryDirectory = [](const std::string& name, int, bool restart) -> std::optional<NTSTATUS> {
    if (name == "root" && restart) return kNoSuchFile;
    return std::nullopt;
  };
  Win32FileSystem fs(layer_, true);
  // Opened by path, the walk's root has no name of its own in the layer; its subdirectory does.
  makeDirectory("top");
  makeDirectory("top\\root");
  std::vector<std::string> errors;
  EXPECT_EQ(walked(fs, "top", &errors), (std::vector<std::string>{"top", "top\\root"}));
  EXPECT_TRUE(errors.empty()) << errors.front();
  const Status removed = fs.removeTree(at("top"));
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(exists("top"));
}

TEST_F(Win32Faults, ListingsWithoutIdentitiesStillWalkAndRemove) {
  makeDirectory("t");
  makeDirectory("t\\a");
  makeFile("t\\a\\f");
  makeFile("t\\g", "x", /*readOnly=*/true);
  layer_.onQueryDirectory = [](const std::string&, int informationClass, bool) -> std::optional<NTSTATUS> {
    if (informationClass == kFileIdFullDirectoryInformation) return kInvalidInfoClass;
    return std::nullopt;
  };
  Win32FileSystem fs(layer_, true);
  EXPECT_EQ(walked(fs, "t"), (std::vector<std::string>{"t", "t\\a", "t\\a\\f", "t\\g"}));
  const Status removed = fs.removeTree(at("t"));
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(exists("t"));
}

// Each deletion form the backend may meet, from the newest to the classic one.
struct DeletionForm {
  const char* name;
  std::function<std::optional<NTSTATUS>(int informationClass, const void* buffer)> refuse;
};

std::vector<DeletionForm> deletionForms() {
  return {
      {"whatever the system offers", [](int, const void*) { return std::optional<NTSTATUS>(); }},
      {"no ignore-read-only flag (before 1809)",
       [](int informationClass, const void* buffer) -> std::optional<NTSTATUS> {
         if (informationClass == kFileDispositionInformationEx && (*static_cast<const ULONG*>(buffer) & 0x10) != 0) {
           return kInvalidParameter;
         }
         return std::nullopt;
       }},
      {"classic disposition only (Windows 7 and 8)",
       [](int informationClass, const void*) -> std::optional<NTSTATUS> {
         if (informationClass == kFileDispositionInformationEx) return kInvalidInfoClass;
         return std::nullopt;
       }},
  };
}

TEST_F(Win32Faults, ReadOnlyFilesGoAndAHardLinkLeftBehindKeepsReadOnly) {
  for (const DeletionForm& form : deletionForms()) {
    SCOPED_TRACE(form.name);
    makeDirectory("r");
    makeFile("r\\alone", "x", /*readOnly=*/true);
    makeFile("r\\linked", "shared");
    ASSERT_TRUE(::CreateHardLinkW(wide(at("r\\other-name")).c_str(), wide(at("r\\linked")).c_str(), nullptr));
    setReadOnly("r\\linked");
    layer_.onSetInformation = [&form](const std::string&, int informationClass, const void* buffer) {
      return form.refuse(informationClass, buffer);
    };
    Win32FileSystem fs(layer_, true);
    for (const char* name : {"r\\alone", "r\\linked"}) {
      const Status removed = fs.removeEntry(at(name));
      EXPECT_TRUE(removed.ok()) << name << ": " << removed.error().text;
      EXPECT_FALSE(exists(name)) << name;
    }
    EXPECT_TRUE(isReadOnly("r\\other-name")) << "read-only belongs to the file, which lives on under its other name";
    ::SetFileAttributesW(wide(at("r\\other-name")).c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(fs.removeTree(at("r")).ok());
  }
}

TEST_F(Win32Faults, AReadOnlyFileWhoseDeletionFailsKeepsReadOnly) {
  makeFile("stuck", "x", /*readOnly=*/true);
  layer_.onSetInformation = [](const std::string& name, int informationClass, const void*) -> std::optional<NTSTATUS> {
    if (name == "stuck" && (informationClass == kFileDispositionInformation ||
                            informationClass == kFileDispositionInformationEx)) {
      return kCannotDelete;
    }
    return std::nullopt;
  };
  Win32FileSystem fs(layer_, true);
  const Status removed = fs.removeEntry(at("stuck"));
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().code, win32_error::kAccessDenied);
  EXPECT_TRUE(exists("stuck"));
  EXPECT_TRUE(isReadOnly("stuck"));
}

TEST_F(Win32Faults, AFolderKeptBusyByPendingDeletionsIsTriedAgainABoundedNumberOfTimes) {
  struct Case {
    const char* name;
    int busyAnswers;
    bool removed;
  };
  for (const Case& c : {Case{"pending deletions end soon", 3, true}, Case{"they never end", 1000, false}}) {
    SCOPED_TRACE(c.name);
    makeDirectory("busy");
    makeFile("busy\\f");
    int answered = 0;
    layer_.onSetInformation = [&](const std::string& name, int informationClass, const void*) -> std::optional<NTSTATUS> {
      const bool disposition =
          informationClass == kFileDispositionInformation || informationClass == kFileDispositionInformationEx;
      if (name == "busy" && disposition && answered < c.busyAnswers) {
        ++answered;
        return kDirectoryNotEmpty;
      }
      return std::nullopt;
    };
    Win32FileSystem fs(layer_, true);
    const Status removed = fs.removeTree(at("busy"));
    EXPECT_EQ(removed.ok(), c.removed) << (removed.ok() ? "" : removed.error().text);
    EXPECT_EQ(exists("busy"), !c.removed);
    EXPECT_LT(answered, 100) << "the retries are bounded";
    if (!c.removed) {
      EXPECT_EQ(removed.error().code, win32_error::kDirNotEmpty);
      EXPECT_FALSE(exists("busy\\f"));
      layer_.onSetInformation = nullptr;
      ASSERT_TRUE(fs.removeTree(at("busy")).ok());
    }
  }
}

TEST_F(Win32Faults, AnEntrySwappedSinceItsListingIsNotRemoved) {
  makeDirectory("d");
  makeFile("d\\f");
  bool listedWithIds = false;
  layer_.afterQueryDirectory = [&](const std::string&, int informationClass, void* buffer) {
    if (informationClass != kFileIdFullDirectoryInformation) return;
    forEachEntry(buffer, [&](IdFullEntry& entry, const std::string&) { listedWithIds |= entry.FileId.QuadPart != 0; });
  };
  // The handle opened on the name turns out to be another file than the listing showed.
  layer_.afterQueryInformation = [](const std::string& name, int informationClass, void* buffer) {
    if (name == "f" && informationClass == kFileInternalInformation) static_cast<LARGE_INTEGER*>(buffer)->QuadPart ^= 0x5A5A;
  };
  Win32FileSystem fs(layer_, true);
  const Status removed = fs.removeTree(at("d"));
  if (!listedWithIds) GTEST_SKIP() << "this system's listings carry no file identities to compare";
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().code, win32_error::kFileInvalid);
  EXPECT_NE(removed.error().text.find(at("d\\f")), std::string::npos) << removed.error().text;
  EXPECT_TRUE(exists("d\\f"));
}

// A system that opens what a link points to where the link itself is asked for, as Wine does with a
// host's symbolic links: here a real folder holding a canary is listed as a symbolic link, and the
// open reaches the folder.
TEST_F(Win32Faults, WhereTheListingShowsALinkNothingIsDoneThroughWhatTheOpenReached) {
  struct Case {
    const char* name;
    bool opensLinksThemselves;
    std::uint32_t code;
  };
  for (const Case& c : {Case{"a system that should have opened the link", true, win32_error::kNotAReparsePoint},
                        Case{"a system known not to open links themselves", false, win32_error::kNotSupported}}) {
    SCOPED_TRACE(c.name);
    makeDirectory("tree");
    makeDirectory("tree\\link");
    makeFile("tree\\link\\canary");
    makeFile("tree\\file-link");
    makeFile("tree\\plain");
    listAsLinks({"link", "file-link"});
    Win32FileSystem fs(layer_, c.opensLinksThemselves);

    // The walk never enters it, and where links are not opened, the probe does not open it either.
    const std::size_t createsBefore = layer_.creates().size();
    std::vector<std::string> probed;
    ASSERT_TRUE(fs.walk(at("tree"), [&](const WalkEntry& entry) {
                    if (!entry.isDirectory()) {
                      if (!entry.probeRead([&] { return std::string(entry.path()); }).ok()) probed.emplace_back(entry.path());
                    }
                    return success();
                  }).ok());
    EXPECT_TRUE(probed.empty());
    if (!c.opensLinksThemselves) {
      const auto creates = layer_.creates();
      for (std::size_t i = createsBefore; i < creates.size(); ++i) {
        EXPECT_FALSE(creates[i].name == "file-link" && (creates[i].access & FILE_READ_DATA) != 0)
            << "the probe opened the link";
      }
    }

    // Removed as a tree, one by one through the way, and as a single entry: the canary stays.
    const Status tree = fs.removeTree(at("tree"));
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().code, c.code) << tree.error().text;
    EXPECT_FALSE(exists("tree\\plain")) << "the rest of the tree still goes";
    const Status through = pathrules::removeFound(at("tree"), at("tree\\link\\canary"), fs);
    ASSERT_FALSE(through.ok());
    EXPECT_EQ(through.error().code, win32_error::kDirectory) << through.error().text;
    const Status single = fs.removeEntry(at("tree\\link"));
    ASSERT_FALSE(single.ok());
    EXPECT_EQ(single.error().code, c.code) << single.error().text;
    const Status viaPath = pathrules::removePath(at("tree\\file-link"), fs);
    ASSERT_FALSE(viaPath.ok());
    EXPECT_EQ(viaPath.error().code, c.code) << viaPath.error().text;
    EXPECT_TRUE(exists("tree\\link\\canary"));
    EXPECT_TRUE(exists("tree\\file-link"));

    layer_.afterQueryDirectory = nullptr;
    ASSERT_TRUE(fs.removeTree(at("tree")).ok());
  }
}

// A caller that learnt of a folder from elsewhere than a listing (a volume's file table) probes the files
// below it through folders opened by name. Where the system opens what a link points to, a folder that
// has become a link since is refused without being opened: what it leads to lies outside the tree.
TEST_F(Win32Faults, AProbeWithinNeverOpensAFolderThatBecameALinkSinceTheCallerLearntOfIt) {
  makeDirectory("tree");
  makeDirectory("tree\\a");
  makeFile("tree\\a\\f");
  Win32FileSystem fs(layer_, /*opensLinksThemselves=*/false);
  const Result<Attributes> root = fs.attributes(at("tree"), LinkPolicy::NoFollowFinal);
  const Result<Attributes> folder = fs.attributes(at("tree\\a"), LinkPolicy::NoFollowFinal);
  const Result<Attributes> file = fs.attributes(at("tree\\a\\f"), LinkPolicy::NoFollowFinal);
  ASSERT_TRUE(root.ok() && folder.ok() && file.ok());
  listAsLinks({"a"});

  const std::size_t createsBefore = layer_.creates().size();
  const auto probes = fs.probesWithin(at("tree"), root->identity);
  const std::vector<FileSystem::FolderOnWay> way{{"a", folder->identity}};
  const std::string spelled = at("tree\\a\\f");
  const Status probed = probes->probe(way, "f", file->identity, /*isLink=*/false, [&spelled] { return spelled; });
  ASSERT_FALSE(probed.ok());
  EXPECT_EQ(probed.error().code, win32_error::kDirectory) << probed.error().text;
  const auto creates = layer_.creates();
  for (std::size_t i = createsBefore; i < creates.size(); ++i) {
    EXPECT_NE(creates[i].name, "a") << "the probe opened the link";
    EXPECT_NE(creates[i].name, "f") << "the probe opened a file through the link";
  }
  layer_.afterQueryDirectory = nullptr;
}

// Where every folder on a probe's way is looked at in its parent first, a held folder's own handle
// answers the first look-up inside it; a handle's first query fixes its name filter, so every further
// look-up in the same folder must go through a handle of its own or it would find nothing (a sibling
// folder refused as gone, its files shown as locked). A sibling that became a link is refused all the
// same, and only it.
TEST_F(Win32Faults, AProbeWithinLooksUpEachFolderOnItsWayWhateverWasLookedUpBesideIt) {
  makeDirectory("tree");
  for (const char* folder : {"a", "a\\x", "a\\x\\deep", "a\\y", "a\\z", "a\\link", "b"}) {
    makeDirectory("tree\\" + std::string(folder));
  }
  for (const char* file : {"a\\x\\deep\\f", "a\\x\\g", "a\\y\\f", "a\\z\\f", "a\\link\\canary", "b\\f"}) {
    makeFile("tree\\" + std::string(file));
  }
  Win32FileSystem fs(layer_, /*opensLinksThemselves=*/false);
  const auto identity = [&](const std::string& path) {
    const Result<Attributes> attributes = fs.attributes(path, LinkPolicy::NoFollowFinal);
    EXPECT_TRUE(attributes.ok()) << path;
    return attributes.ok() ? attributes->identity : EntryIdentity{};
  };
  const EntryIdentity root = identity(at("tree"));
  listAsLinks({"link"});

  struct Probe {
    std::vector<std::string> way;
    std::string name;
    bool opens;
  };
  const std::vector<Probe> probes{
      {{"a", "x", "deep"}, "f", true}, {{"a", "x"}, "g", true},  {{"a", "y"}, "f", true},
      {{"a", "link"}, "canary", false}, {{"a", "z"}, "f", true}, {{"b"}, "f", true},
  };
  const auto within = fs.probesWithin(at("tree"), root);
  for (const Probe& probe : probes) {
    std::string relative;
    std::vector<FileSystem::FolderOnWay> way;
    for (const std::string& folder : probe.way) {
      relative += folder + "\\";
      way.push_back({folder, identity(at("tree\\" + relative.substr(0, relative.size() - 1)))});
    }
    const std::string spelled = at("tree\\" + relative + probe.name);
    const Status probed =
        within->probe(way, probe.name, identity(spelled), /*isLink=*/false, [&spelled] { return spelled; });
    EXPECT_EQ(probed.ok(), probe.opens) << spelled << (probed.ok() ? "" : ": " + probed.error().text);
    // The scan leaves the folders of a way once no later find lies below them.
    within->keepWay(probe.way.size() - 1);
  }
  for (const auto& create : layer_.creates()) EXPECT_NE(create.name, "canary") << "the probe opened a file through the link";
  layer_.afterQueryDirectory = nullptr;
}

// A file the caller names from elsewhere than a listing (a volume's file table) that its folder now holds
// otherwise is told apart from one that could not be opened: another file or a folder under its name is
// ERROR_FILE_INVALID. A link the caller names is looked at in its folder, never opened.
TEST_F(Win32Faults, AProbeWithinTellsAnotherEntryUnderTheNamedFilesNameApart) {
  makeDirectory("tree");
  for (const char* file : {"same", "replaced", "other", "link"}) makeFile("tree\\" + std::string(file));
  Win32FileSystem fs(layer_, /*opensLinksThemselves=*/false);
  // By handle: a path's attributes may come from a listing, which carries no file index.
  const auto identity = [&](const std::string& relative) {
    const HANDLE handle = ::CreateFileW(wide(at(relative)).c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info);
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    EXPECT_TRUE(read) << relative;
    return EntryIdentity{info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  };
  const EntryIdentity root = identity("tree");
  const EntryIdentity same = identity("tree\\same");
  const EntryIdentity replaced = identity("tree\\replaced");
  const EntryIdentity becameFolder = identity("tree\\other");
  const EntryIdentity link = identity("tree\\link");
  ASSERT_NE(replaced.index, 0u);
  ASSERT_TRUE(::MoveFileExW(wide(at("tree\\replaced")).c_str(), wide(at("moved")).c_str(), 0));
  makeFile("tree\\replaced");
  ASSERT_TRUE(::DeleteFileW(wide(at("tree\\other")).c_str()));
  makeDirectory("tree\\other");
  listAsLinks({"link"});
  struct Case {
    const char* name;
    EntryIdentity named;
    bool isLink;
    std::uint32_t code;  // 0: probed
  };
  const Case cases[] = {
      {"same", same, false, 0},
      {"replaced", replaced, false, win32_error::kFileInvalid},
      {"other", becameFolder, false, win32_error::kFileInvalid},
      {"link", link, true, 0},
      {"gone", same, false, win32_error::kFileNotFound},
  };
  const auto probes = fs.probesWithin(at("tree"), root);
  const std::size_t createsBefore = layer_.creates().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string spelled = at("tree\\" + std::string(c.name));
    const Status probed = probes->probe({}, c.name, c.named, c.isLink, [&spelled] { return spelled; });
    EXPECT_EQ(probed.ok() ? 0u : probed.error().code, c.code) << (probed.ok() ? "" : probed.error().text);
  }
  const auto creates = layer_.creates();
  for (std::size_t i = createsBefore; i < creates.size(); ++i) EXPECT_NE(creates[i].name, "link") << "the link was opened";
  layer_.afterQueryDirectory = nullptr;
}

// Wine lists a host name holding a backslash as it is. Joined to its folder such a name spells two
// elements; a removal through it finds "nothing there" and would count as done while the file stays.
TEST_F(Win32Faults, AListedNameHoldingASeparatorIsReportedAndNeverAFind) {
  const std::string longName(250, 'n');
  makeDirectory("tree");
  makeFile("tree\\" + longName + "_x");
  layer_.afterQueryDirectory = [](const std::string&, int informationClass, void* buffer) {
    if (informationClass != kFileIdFullDirectoryInformation) return;
    forEachEntry(buffer, [](IdFullEntry& entry, const std::string& name) {
      if (name.ends_with("_x")) entry.FileName[entry.FileNameLength / sizeof(wchar_t) - 2] = L'\\';
    });
  };
  Win32FileSystem fs(layer_, true);
  std::vector<std::string> clean;
  std::vector<std::uint32_t> failed;
  ASSERT_TRUE(fs.walk(at("tree"), [&](const WalkEntry& entry) {
                  if (entry.error() != nullptr) {
                    failed.push_back(entry.error()->code);
                  } else if (entry.attributes().ok()) {
                    clean.emplace_back(entry.path());
                  }
                  return success();
                }).ok());
  EXPECT_EQ(clean, std::vector<std::string>{at("tree")});
  EXPECT_EQ(failed, std::vector<std::uint32_t>{win32_error::kInvalidName});
  layer_.afterQueryDirectory = nullptr;
  EXPECT_TRUE(exists("tree\\" + longName + "_x"));
}

TEST_F(Win32Faults, ANameWithAStreamSeparatorReachesNoEntry) {
  makeFile("a");
  Win32FileSystem fs(layer_, true);
  const Status removed = fs.removeEntry(at("a:stream"));
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().code, win32_error::kInvalidName);
  EXPECT_TRUE(exists("a"));
}

// The system trims trailing dots and spaces from the names of a "\\.\" path; the program does not, so
// that a check and a removal both reach the entry the user chose, not a neighbour it was trimmed onto.
TEST_F(Win32Faults, ADevicePathNamesTheEntryItSpells) {
  for (const std::string name : {"x.", "x ", "x. ."}) {
    SCOPED_TRACE("\"" + name + "\"");
    makeDirectory("d");
    makeFile("d\\x", "neighbour");
    makeFile("d\\" + name, "chosen");
    if (!exists("d\\" + name)) GTEST_SKIP() << "this system cannot hold a name ending in a dot or a space";
    Win32FileSystem fs(layer_, true);
    const std::string device = "\\\\.\\" + at("d\\" + name);
    const Result<Attributes> attributes = fs.attributes(device, LinkPolicy::NoFollowFinal);
    ASSERT_TRUE(attributes.ok()) << attributes.error().text;
    EXPECT_EQ(attributes->size, 6) << "the attributes of the chosen entry, not of its neighbour";
    const Status removed = pathrules::removePath(device, fs);
    EXPECT_TRUE(removed.ok()) << removed.error().text;
    EXPECT_FALSE(exists("d\\" + name));
    EXPECT_TRUE(exists("d\\x"));
    ASSERT_TRUE(fs.removeTree(at("d")).ok());
  }
}

TEST(Win32Messages, ACodeTheSystemHasNoUsEnglishTextForGetsTheProgramsOwn) {
  // Wine has no text for these; Windows has them in US English. Either way, never the bare number.
  for (const std::uint32_t code : {win32_error::kNotAReparsePoint, win32_error::kFileInvalid}) {
    EXPECT_EQ(win32Message(code).find("winapi error"), std::string::npos) << code;
  }
}

}  // namespace
}  // namespace tessvane::platform

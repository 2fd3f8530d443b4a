/*
 * Keeps a pretend disk in a set of folders and a map from file path to content, with backslash
 * paths as keys. Calls from the code under test record the path exactly as it came and then look
 * it up through plain(), so both forms of a path reach the same entry. Tests must add paths
 * without the extended prefix, because those are stored as given.
 */
#include "ui/tests/fake_file_system.h"

namespace tessvane::ui::testing {
namespace {

// "C:\Users\me" gives "C:\Users" and "C:\Users" gives "C:\" with its backslash. A drive's root is
// its own parent, which callers have to allow for; a path without a backslash gives an empty
// string.
std::string parentOf(const std::string& path) {
  const auto cut = path.rfind('\\');
  if (cut == std::string::npos) return {};
  if (cut == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, cut);
}

class FakeInput final : public platform::InputStream {
 public:
  explicit FakeInput(std::string path) : path_(std::move(path)) {}
  const std::string& path() const override { return path_; }
  Status close() override { return success(); }

 private:
  std::string path_;
};

class FakeOutput final : public platform::OutputStream {
 public:
  // The stream writes into the file system's own map, so it must not outlive it, and written bytes
  // can be seen before close().
  FakeOutput(std::string path, std::map<std::string, std::string>& files) : path_(std::move(path)), files_(files) {}
  const std::string& path() const override { return path_; }
  Status write(std::string_view bytes) override {
    files_[plain(path_)].append(bytes);
    return success();
  }
  Status close() override { return success(); }

 private:
  std::string path_;
  std::map<std::string, std::string>& files_;
};

}  // namespace

std::string plain(std::string_view path) {
  if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
  return std::string(path);
}

void FakeFileSystem::addFolder(const std::string& path) {
  // Climbs until a folder is already known, since its parents were added with it.
  for (std::string at = path; !at.empty() && folders_.insert(at).second;) {
    const std::string up = parentOf(at);
    // The root is its own parent, so the climb ends here.
    if (up == at) break;
    at = up;
  }
}

void FakeFileSystem::addFile(const std::string& path, std::string content) {
  addFolder(parentOf(path));
  files[path] = std::move(content);
}

Result<platform::Attributes> FakeFileSystem::attributes(std::string_view path, platform::LinkPolicy) {
  calls.emplace_back(path);
  const std::string key = plain(path);
  if (folders_.count(key) != 0) return platform::Attributes{true, false, false, 0};
  if (const auto file = files.find(key); file != files.end()) {
    return platform::Attributes{false, false, false, static_cast<std::int64_t>(file->second.size())};
  }
  return Error{"GetFileAttributesEx " + std::string(path) + ": The system cannot find the file specified.", 2};
}

Result<std::vector<platform::DirectoryEntry>> FakeFileSystem::list(std::string_view directory) {
  calls.emplace_back(directory);
  const std::string key = plain(directory);
  if (folders_.count(key) == 0) {
    return Error{"open " + std::string(directory) + ": The system cannot find the path specified.", 3};
  }
  std::vector<platform::DirectoryEntry> entries;
  for (const auto& folder : folders_) {
    // Without the first test, listing "C:\" would include the root itself under an empty name.
    if (folder != key && parentOf(folder) == key) entries.push_back({folder.substr(folder.rfind('\\') + 1), true});
  }
  for (const auto& [file, content] : files) {
    if (parentOf(file) == key) entries.push_back({file.substr(file.rfind('\\') + 1), false});
  }
  return entries;
}

Result<std::unique_ptr<platform::InputStream>> FakeFileSystem::openForReading(std::string_view path) {
  calls.emplace_back(path);
  const std::string key = plain(path);
  // A missing file gets the same error as a refused one.
  if (refused_.count(key) != 0 || files.count(key) == 0) {
    return Error{"open " + std::string(path) + ": Access is denied.", 5};
  }
  return std::unique_ptr<platform::InputStream>(std::make_unique<FakeInput>(std::string(path)));
}

Result<std::unique_ptr<platform::OutputStream>> FakeFileSystem::createForWriting(std::string_view path) {
  calls.emplace_back(path);
  const std::string key = plain(path);
  if (refused_.count(key) != 0) return Error{"open " + std::string(path) + ": Access is denied.", 5};
  // Creates the entry or empties an existing one.
  files[key].clear();
  return std::unique_ptr<platform::OutputStream>(std::make_unique<FakeOutput>(std::string(path), files));
}

}  // namespace tessvane::ui::testing

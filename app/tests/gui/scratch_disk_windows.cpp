/*
 * Prepares and inspects the disk through direct Win32 calls on wide strings. Paths go through
 * extended before they reach the system, and Handle and Search close what was opened on every way
 * out of a function. A failed call is turned into an Error by lastError, which reads the thread's
 * last error code and so must run before another call can replace it.
 */
#include <windows.h>

#include <vector>

#include "app/tests/gui/scratch_disk.h"
#include "platform/text.h"

namespace tessvane::testing::scratch {
namespace {

// "C:\Users\x" becomes "\\?\C:\Users\x", which lifts the MAX_PATH limit. Windows does not
// normalise such paths, so they must be absolute, with backslashes and no "." or ".." parts.
std::wstring extended(const std::string& path) { return L"\\\\?\\" + text::toWide(path); }

Status lastError(std::string_view what, const std::string& path) {
  const DWORD code = GetLastError();
  return Error{std::string(what) + " " + path + ": winapi error #" + std::to_string(code), code};
}

// Sole owner of a handle from CreateFileW, which reports failure as INVALID_HANDLE_VALUE. Copying
// is deleted because a second owner would close the handle twice.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Kept apart from Handle because a search must be closed with FindClose, not CloseHandle. The
// constructor already fills data with the first entry, so callers use that before calling next.
class Search {
 public:
  Search(const std::wstring& pattern, WIN32_FIND_DATAW& data)
      : handle_(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0)) {}
  ~Search() {
    if (valid()) FindClose(handle_);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] bool next(WIN32_FIND_DATAW& data) { return FindNextFileW(handle_, &data) != FALSE; }

 private:
  HANDLE handle_;
};

class FileLock final : public Lock {
 public:
  explicit FileLock(HANDLE handle) : handle_(handle) {}

 private:
  Handle handle_;
};

}  // namespace

Result<std::string> temporaryFolder() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  // On success the length leaves out the terminating null; when the buffer is too small it is the
  // size needed, hence the second test. Below, a drive root such as "C:\" keeps its separator.
  if (length == 0 || length >= buffer.size()) return lastError("GetTempPath", {}).takeError();
  std::string folder = text::fromWide(std::wstring_view(buffer.data(), length));
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

Status makeDirectory(const std::string& path) {
  if (!CreateDirectoryW(extended(path).c_str(), nullptr)) return lastError("CreateDirectory", path);
  return success();
}

Status writeFile(const std::string& path, std::string_view contents) {
  Handle file(CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return lastError("CreateFile", path);
  DWORD written = 0;
  // A write that stores fewer bytes than asked counts as a failure too.
  if (!WriteFile(file.get(), contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) ||
      written != contents.size()) {
    return lastError("WriteFile", path);
  }
  return success();
}

Result<std::string> readFile(const std::string& path) {
  Handle file(CreateFileW(extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return lastError("CreateFile", path).takeError();
  std::string text;
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) text.append(chunk, read);
  return text;
}

bool exists(const std::string& path) {
  return GetFileAttributesW(extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status removeTree(const std::string& path) {
  const std::wstring wide = extended(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return success();
  // DeleteFileW refuses a read-only file, so the attribute has to go first.
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link or junction goes as itself; what it points at is not ours.
  if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    // The names are collected and the search closed before anything is deleted, because an open
    // search keeps the folder in use and would get in the way of removing it.
    std::vector<std::string> names;
    {
      WIN32_FIND_DATAW data;
      Search search(wide + L"\\*", data);
      if (search.valid()) {
        do {
          const std::wstring name = data.cFileName;
          if (name != L"." && name != L"..") names.push_back(text::fromWide(name));
        } while (search.next(data));
      }
    }
    for (const auto& name : names) {
      // Works from the bottom up, as RemoveDirectoryW takes only empty folders. The first failure
      // ends the removal and leaves the rest in place.
      if (Status removed = removeTree(path + "\\" + name); !removed) return removed;
    }
  }
  const BOOL removed = folder ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str());
  if (!removed) return lastError(folder ? "RemoveDirectory" : "DeleteFile", path);
  return success();
}

Status denyListing(const std::string& path) {
  return Error{"deny listing " + path + ": the test does not rewrite ACLs"};
}

Status allowListing(const std::string&) { return success(); }

bool canList(const std::string& path) {
  WIN32_FIND_DATAW data;
  Search search(extended(path) + L"\\*", data);
  // An empty folder below a drive's root still yields ".", so a valid search means the folder can
  // be listed, not that it has contents.
  return search.valid();
}

Result<std::unique_ptr<Lock>> lockExclusively(const std::string& path) {
  // The sharing mode of 0 is the lock. The file must exist, and the call fails if another open
  // already conflicts with it. FileLock then owns the handle, so destroying it ends the lock.
  HANDLE handle = CreateFileW(extended(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError("CreateFile", path).takeError();
  return std::unique_ptr<Lock>(std::make_unique<FileLock>(handle));
}

}  // namespace tessvane::testing::scratch

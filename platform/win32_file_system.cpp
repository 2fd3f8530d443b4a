#include "platform/win32_file_system.h"

#include <windows.h>
#include <winternl.h>

#include <array>
#include <memory>
#include <utility>

#include "platform/error_text.h"
#include "platform/text.h"
#include "platform/walk_path.h"

namespace tessvane::platform {
namespace {

using namespace win32_error;

// Not declared for the Windows 7 target this program builds for; present from Windows 10 1607 on.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;
struct DispositionInfoEx {
  DWORD flags;
};

constexpr DWORD kNameSurrogateBit = 0x20000000;
constexpr std::size_t kMaxPath = 260;

// An owned kernel handle.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, INVALID_HANDLE_VALUE));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }
  // Closes now and reports whether closing worked (a write may surface here).
  bool close() { return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// An owned FindFirstFileW handle.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (valid()) ::FindClose(handle_);
  }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

struct LocalFreeDeleter {
  void operator()(wchar_t* p) const { ::LocalFree(p); }
};

std::string currentDirectory() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring buffer(size, L'\0');
  const DWORD written = ::GetCurrentDirectoryW(size, buffer.data());
  buffer.resize(written);
  return text::fromWide(buffer);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The wide path handed to Windows. A plain path is resolved here (names exactly as spelt) and handed
// over in extended form, where Windows would otherwise trim trailing dots and spaces or turn "NUL" into
// a device. A plain path of MAX_PATH or more goes as written: Windows refuses it as any program would
// see it refused, which is what tells callers to use the extended form.
std::wstring nativePath(std::string_view path) {
  if (startsWith(path, "\\\\?\\") || startsWith(path, "\\\\.\\") || path.empty()) return text::toWide(path);
  // Only relative forms ("x", "\x", "C:x") need the current directory; sparing the others the call
  // matters to a scan, which reads attributes entry by entry.
  const std::size_t volume = volumeLength(path);
  const bool relative =
      volume == 0 || (volume == 2 && path[1] == ':' && (path.size() == 2 || !isPathSeparator(path[2])));
  const std::string absolute = absolutePath(path, relative ? currentDirectory() : std::string());
  if (text::utf16Length(absolute) >= kMaxPath) return text::toWide(path);
  if (startsWith(absolute, "\\\\?\\") || startsWith(absolute, "\\\\.\\")) return text::toWide(absolute);
  if (absolute.size() >= 2 && absolute[1] == ':') return text::toWide("\\\\?\\" + absolute);
  if (startsWith(absolute, "\\\\")) return text::toWide("\\\\?\\UNC" + absolute.substr(1));
  return text::toWide(path);
}

// A reparse point counts as a link when its tag says it stands for another name (symbolic links,
// junctions); a tag of 0 (the system did not say) counts as one too, so that nothing unknown is entered.
Attributes attributesOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, DWORD reparseTag) {
  Attributes a;
  const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  a.isLink = reparse && (reparseTag == 0 || (reparseTag & kNameSurrogateBit) != 0);
  a.isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !a.isLink;
  a.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  a.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow);
  return a;
}

DWORD reparseTagOf(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
  return tag.ReparseTag;
}

// Attributes through an open handle; `code` is set on failure.
Attributes attributesByHandle(HANDLE handle, std::uint32_t& code) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    code = ::GetLastError();
    return {};
  }
  code = 0;
  const DWORD tag = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? reparseTagOf(handle) : 0;
  return attributesOf(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, tag);
}

UniqueHandle openForAttributes(const std::wstring& native, bool followFinalLink) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followFinalLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return UniqueHandle(::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    flags, nullptr));
}

// Appends the WTF-8 form of UTF-16 units (lone surrogates kept) to `out`.
void appendWtf8(const wchar_t* units, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) {
    char32_t cp = static_cast<char16_t>(units[i]);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < count) {
      const char32_t low = static_cast<char16_t>(units[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Opens `name` inside the directory `root` without following a link, with the given access.
NTSTATUS openRelative(HANDLE root, std::string_view name, ACCESS_MASK access, ULONG options, UniqueHandle& out) {
  std::wstring wide = text::toWide(name);
  UNICODE_STRING objectName;
  objectName.Buffer = wide.data();
  objectName.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, 0, root, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status = ::NtCreateFile(
      &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      FILE_OPEN, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (NT_SUCCESS(status)) out.reset(handle);
  return status;
}

std::uint32_t codeOf(NTSTATUS status) { return ::RtlNtStatusToDosError(status); }

// A directory handle is kept only for a real directory: a link or junction opened in its place (the
// listing said directory, someone swapped it since) is refused as "not a directory".
std::uint32_t checkRealDirectory(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return ::GetLastError();
  const Attributes a = attributesOf(tag.FileAttributes, 0, 0, tag.ReparseTag);
  return a.isDirectory ? 0 : kDirectory;
}

// Marks an open entry for deletion: POSIX semantics where the system has them (the name goes at once,
// read-only or not), the classic disposition elsewhere, clearing read-only when that is what stops it.
std::uint32_t deleteByHandle(HANDLE handle) {
  DispositionInfoEx ex{kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly};
  if (::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &ex, sizeof ex)) return 0;
  DWORD error = ::GetLastError();
  if (error != ERROR_INVALID_PARAMETER && error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED &&
      error != ERROR_ACCESS_DENIED) {
    return error;
  }
  FILE_DISPOSITION_INFO classic{TRUE};
  if (::SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic)) return 0;
  error = ::GetLastError();
  if (error != ERROR_ACCESS_DENIED) return error;
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return error;
  }
  FILE_BASIC_INFO cleared{};
  cleared.FileAttributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (cleared.FileAttributes == 0) cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(handle, FileBasicInfo, &cleared, sizeof cleared)) return error;
  if (::SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic)) return 0;
  return ::GetLastError();
}

class Win32Reader final : public InputStream {
 public:
  Win32Reader(UniqueHandle handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}
  [[nodiscard]] const std::string& path() const override { return path_; }
  Status close() override {
    if (!handle_.valid()) return fileError("close", path_, kInvalidHandle, win32Message(kInvalidHandle));
    handle_.reset();
    return success();
  }

 private:
  UniqueHandle handle_;
  std::string path_;
};

class Win32Writer final : public OutputStream {
 public:
  Win32Writer(UniqueHandle handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}
  [[nodiscard]] const std::string& path() const override { return path_; }
  Status write(std::string_view bytes) override {
    if (!handle_.valid()) return fileError("write", path_, kInvalidHandle, win32Message(kInvalidHandle));
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(handle_.get(), bytes.data(), chunk, &written, nullptr)) {
        const DWORD code = ::GetLastError();
        return fileError("write", path_, code, win32Message(code));
      }
      bytes.remove_prefix(written);
    }
    return success();
  }
  Status close() override {
    if (!handle_.valid()) return fileError("close", path_, kInvalidHandle, win32Message(kInvalidHandle));
    if (!handle_.close()) {
      const DWORD code = ::GetLastError();
      return fileError("close", path_, code, win32Message(code));
    }
    return success();
  }

 private:
  UniqueHandle handle_;
  std::string path_;
};

}  // namespace

class Win32FileSystem::Win32Directory final : public Directory {
 public:
  explicit Win32Directory(UniqueHandle handle) : handle_(std::move(handle)) {}
  [[nodiscard]] HANDLE get() const { return handle_.get(); }

 private:
  UniqueHandle handle_;
};

std::string win32Message(std::uint32_t code) {
  const std::array<DWORD, 2> languages = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0};
  for (const DWORD language : languages) {
    wchar_t* raw = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        language, reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(raw);
    if (length == 0 || raw == nullptr) continue;
    std::wstring_view message(raw, length);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) message.remove_suffix(1);
    return text::fromWide(message);
  }
  return "winapi error #" + std::to_string(code);
}

Result<std::string> Win32FileSystem::makeAbsolute(std::string_view path) const {
  // GetFullPathNameW would resolve dot elements even here, while the system takes an extended path as
  // written: resolving it would name another entry.
  if (startsWith(path, "\\\\?\\")) return std::string(path);
  const std::wstring wide = text::toWide(path);
  DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring buffer;
  while (size != 0) {
    buffer.resize(size);
    const DWORD written = ::GetFullPathNameW(wide.c_str(), size, buffer.data(), nullptr);
    if (written < size) {
      buffer.resize(written);
      return text::fromWide(buffer);
    }
    size = written;
  }
  const DWORD code = ::GetLastError();
  return makeError("GetFullPathName", path, code == 0 ? kInvalidName : code);
}

Result<Attributes> Win32FileSystem::attributes(std::string_view path, LinkPolicy policy) {
  const std::wstring native = nativePath(path);
  const bool follow = policy == LinkPolicy::Follow;
  const auto throughHandle = [&](bool followLink) -> Result<Attributes> {
    const UniqueHandle handle = openForAttributes(native, followLink);
    std::uint32_t code = handle.valid() ? 0 : ::GetLastError();
    Attributes a;
    if (code == 0) a = attributesByHandle(handle.get(), code);
    if (code != 0) return makeError(attributesLabel(code), path, code);
    return a;
  };

  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return attributesOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, 0);
    }
    // A reparse point: its tag decides whether it is a link, and a link may have to be followed.
    Result<Attributes> own = throughHandle(false);
    if (!own.ok() || !follow || !own->isLink) return own;
    return throughHandle(true);
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_SHARING_VIOLATION) {
    // Files such as pagefile.sys refuse GetFileAttributesEx but still show in a directory listing.
    WIN32_FIND_DATAW found{};
    const FindHandle find(::FindFirstFileW(native.c_str(), &found));
    if (!find.valid()) return makeError("FindFirstFile", path, ::GetLastError());
    const Attributes own = attributesOf(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow,
                                        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? found.dwReserved0 : 0);
    if (follow && own.isLink) return throughHandle(true);
    return own;
  }
  if (isNotFound(code)) return makeError("GetFileAttributesEx", path, code);
  return throughHandle(follow);
}

Status Win32FileSystem::probeRead(std::string_view path) {
  Result<std::unique_ptr<InputStream>> opened = openForReading(path);
  if (!opened.ok()) return opened.takeError();
  return opened.value()->close();
}

Result<std::unique_ptr<InputStream>> Win32FileSystem::openForReading(std::string_view path) {
  // Read access sharing reading and writing but not deletion: fails while another handle refuses to
  // share reading or holds delete access.
  UniqueHandle handle(::CreateFileW(nativePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return makeError("open", path, ::GetLastError());
  return std::unique_ptr<InputStream>(std::make_unique<Win32Reader>(std::move(handle), std::string(path)));
}

Result<std::unique_ptr<OutputStream>> Win32FileSystem::createForWriting(std::string_view path) {
  UniqueHandle handle(::CreateFileW(nativePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return makeError("open", path, ::GetLastError());
  return std::unique_ptr<OutputStream>(std::make_unique<Win32Writer>(std::move(handle), std::string(path)));
}

Status Win32FileSystem::removeEntry(std::string_view path) {
  const std::wstring native = nativePath(path);
  if (::DeleteFileW(native.c_str())) return success();
  DWORD error = ::GetLastError();
  if (::RemoveDirectoryW(native.c_str())) return success();
  const DWORD directoryError = ::GetLastError();
  if (directoryError != error) {
    // Which failure is the real one depends on what the entry is.
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      error = ::GetLastError();
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error = directoryError;
    } else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      if (::SetFileAttributesW(native.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        if (::DeleteFileW(native.c_str())) return success();
        error = ::GetLastError();
      }
    }
  }
  return makeError("remove", path, error);
}

Result<std::vector<DirectoryEntry>> Win32FileSystem::list(std::string_view directory) {
  DirectoryPtr opened;
  if (const std::uint32_t code = openDirectory(directory, /*followFinalLink=*/true, opened); code != 0) {
    return makeError("open", directory, code);
  }
  Listing listing;
  if (const std::uint32_t code = readDirectory(*opened, listing); code != 0) {
    return makeError(readDirectoryLabel(), directory, code);
  }
  const HANDLE parent = static_cast<Win32Directory&>(*opened).get();
  std::vector<DirectoryEntry> entries;
  entries.reserve(listing.size());
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const auto& entry = listing[i];
    bool isDirectory = entry.kind == Kind::Directory;
    if (entry.attributes.isLink) {
      // A picker shows a link as what it leads to: open it following the link.
      std::wstring wide = text::toWide(listing.name(entry));
      UNICODE_STRING objectName{static_cast<USHORT>(wide.size() * sizeof(wchar_t)),
                                static_cast<USHORT>(wide.size() * sizeof(wchar_t)), wide.data()};
      OBJECT_ATTRIBUTES attributes;
      InitializeObjectAttributes(&attributes, &objectName, 0, parent, nullptr);
      IO_STATUS_BLOCK io{};
      HANDLE handle = nullptr;
      if (NT_SUCCESS(::NtCreateFile(&handle, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                    FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0))) {
        const UniqueHandle target(handle);
        std::uint32_t code = 0;
        const Attributes followed = attributesByHandle(target.get(), code);
        isDirectory = code == 0 && followed.isDirectory;
      }
    }
    entries.push_back({std::string(listing.name(entry)), isDirectory});
  }
  return entries;
}

std::vector<std::string> Win32FileSystem::roots() {
  std::vector<std::string> out;
  const DWORD drives = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((drives & (1u << i)) != 0) out.push_back(std::string(1, static_cast<char>('A' + i)) + ":/");
  }
  return out;
}

std::string Win32FileSystem::homeFolder() {
  const DWORD size = ::GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (size > 1) {
    std::wstring buffer(size, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(L"USERPROFILE", buffer.data(), size);
    if (written > 0 && written < size) {
      buffer.resize(written);
      return text::fromWide(buffer);
    }
  }
  return currentDirectory();
}

std::uint32_t Win32FileSystem::openDirectory(std::string_view path, bool followFinalLink, DirectoryPtr& out) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followFinalLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  UniqueHandle handle(::CreateFileW(nativePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    flags, nullptr));
  if (!handle.valid()) return ::GetLastError();
  if (const std::uint32_t code = checkRealDirectory(handle.get()); code != 0) return code;
  out = std::make_unique<Win32Directory>(std::move(handle));
  return 0;
}

std::uint32_t Win32FileSystem::openChildDirectory(Directory& parent, std::string_view name, DirectoryPtr& out) {
  UniqueHandle handle;
  const NTSTATUS status = openRelative(static_cast<Win32Directory&>(parent).get(), name,
                                       FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_DIRECTORY_FILE, handle);
  if (!NT_SUCCESS(status)) return codeOf(status);
  if (const std::uint32_t code = checkRealDirectory(handle.get()); code != 0) return code;
  out = std::make_unique<Win32Directory>(std::move(handle));
  return 0;
}

std::uint32_t Win32FileSystem::readDirectory(Directory& directory, Listing& out) {
  out.clear();
  const HANDLE handle = static_cast<Win32Directory&>(directory).get();
  // One large buffer per thread, reused for every directory; entries carry their attributes and reparse
  // tag, so no entry needs a call of its own.
  thread_local std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
  thread_local std::string name;
  FILE_INFO_BY_HANDLE_CLASS request = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(handle, request, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_NO_MORE_FILES) return 0;
      return error;
    }
    request = FileFullDirectoryInfo;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes);
      const std::size_t units = info->FileNameLength / sizeof(wchar_t);
      const std::wstring_view wide(info->FileName, units);
      if (wide != L"." && wide != L"..") {
        name.clear();
        appendWtf8(info->FileName, units, name);
        const DWORD tag = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info->EaSize : 0;
        const auto size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
        out.add(name, attributesOf(info->FileAttributes, static_cast<DWORD>(size >> 32),
                                   static_cast<DWORD>(size & 0xFFFFFFFFu), tag));
      }
      if (info->NextEntryOffset == 0) break;
      bytes += info->NextEntryOffset;
    }
  }
}

std::uint32_t Win32FileSystem::childAttributes(Directory& parent, std::string_view name, Attributes& out) {
  UniqueHandle handle;
  const NTSTATUS status =
      openRelative(static_cast<Win32Directory&>(parent).get(), name, FILE_READ_ATTRIBUTES, 0, handle);
  if (!NT_SUCCESS(status)) return codeOf(status);
  std::uint32_t code = 0;
  out = attributesByHandle(handle.get(), code);
  return code;
}

std::uint32_t Win32FileSystem::removeChild(Directory& parent, std::string_view name, Kind /*expected*/) {
  const HANDLE directory = static_cast<Win32Directory&>(parent).get();
  UniqueHandle handle;
  // Write-attributes access lets read-only be cleared where the system cannot ignore it; where it is
  // refused, delete access alone may still do.
  NTSTATUS status = openRelative(directory, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, handle);
  if (!NT_SUCCESS(status)) status = openRelative(directory, name, DELETE | FILE_READ_ATTRIBUTES, 0, handle);
  if (!NT_SUCCESS(status)) return codeOf(status);
  return deleteByHandle(handle.get());
}

std::string Win32FileSystem::systemMessage(std::uint32_t code) const { return win32Message(code); }

std::unique_ptr<FileSystem> makeSystemFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace tessvane::platform

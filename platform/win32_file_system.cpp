#include "platform/win32_file_system.h"

#include <windows.h>
#include <winternl.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error_text.h"
#include "platform/text.h"
#include "platform/walk_path.h"
#include "platform/win32_nt_layer.h"

// The status behind the last error a Win32 call set; exported by ntdll since Windows XP.
extern "C" NTSTATUS NTAPI RtlGetLastNtStatus();

namespace tessvane::platform {
namespace {

using namespace win32_error;

// Native information classes and status codes, spelled out since the toolchain's headers declare few
// of them.
constexpr auto kFileFullDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(2);
constexpr auto kFileBasicInformation = static_cast<FILE_INFORMATION_CLASS>(4);
constexpr auto kFileStandardInformation = static_cast<FILE_INFORMATION_CLASS>(5);
constexpr auto kFileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);
constexpr auto kFileDispositionInformation = static_cast<FILE_INFORMATION_CLASS>(13);
constexpr auto kFileAttributeTagInformation = static_cast<FILE_INFORMATION_CLASS>(35);
constexpr auto kFileIdFullDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(38);
constexpr auto kFileDispositionInformationEx = static_cast<FILE_INFORMATION_CLASS>(64);

constexpr NTSTATUS kStatusNotImplemented = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kStatusDeletePending = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS kStatusSharingViolation = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS kStatusCannotDelete = static_cast<NTSTATUS>(0xC0000121);
constexpr NTSTATUS kStatusNameTooLong = static_cast<NTSTATUS>(0xC0000106);
constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006);

constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr ULONG kDispositionIgnoreReadOnly = 0x10;

struct FullDirectoryInformation {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  ULONG EaSize;  // the reparse tag, for a reparse point
  WCHAR FileName[1];
};
struct IdFullDirectoryInformation {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  ULONG EaSize;
  LARGE_INTEGER FileId;
  WCHAR FileName[1];
};
struct BasicInformation {
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  ULONG FileAttributes;
};
struct StandardInformation {
  LARGE_INTEGER AllocationSize;
  LARGE_INTEGER EndOfFile;
  ULONG NumberOfLinks;
  BOOLEAN DeletePending;
  BOOLEAN Directory;
};
struct AttributeTagInformation {
  ULONG FileAttributes;
  ULONG ReparseTag;
};
struct DispositionInformation {
  BOOLEAN DeleteFile;
};
struct DispositionInformationEx {
  ULONG Flags;
};

// The calls a file system may not offer: the caller then falls back to an older one.
bool isUnsupported(NTSTATUS status) {
  return status == kStatusInvalidInfoClass || status == kStatusNotImplemented || status == kStatusNotSupported ||
         status == kStatusInvalidParameter;
}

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

// The extended spelling of a resolved absolute path.
std::string extendedSpelling(std::string absolute) {
  if (startsWith(absolute, "\\\\?\\")) return absolute;
  if (startsWith(absolute, "\\\\.\\")) return "\\\\?\\" + absolute.substr(4);
  if (startsWith(absolute, "\\\\")) return "\\\\?\\UNC" + absolute.substr(1);
  return "\\\\?\\" + absolute;
}

// Whether a path resolves against the current directory ("x", "\x", "C:x").
bool isRelative(std::string_view path) {
  const std::size_t volume = volumeLength(path);
  return volume == 0 || (volume == 2 && path[1] == ':' && (path.size() == 2 || !isPathSeparator(path[2])));
}

// The wide path handed to Windows. A plain path is resolved here (names exactly as spelt) and handed
// over in extended form, where Windows would otherwise trim trailing dots and spaces or turn "NUL" into
// a device. A "\\.\" path goes the same way: the system would trim its names too, so that a check and
// a removal could reach an entry other than the one the user chose. A plain path of MAX_PATH or more
// goes as written: Windows refuses it as any program would see it refused, which is what tells callers
// to use the extended form.
std::wstring nativePath(std::string_view path) {
  if (startsWith(path, "\\\\?\\") || path.empty()) return text::toWide(path);
  if (startsWith(path, "\\\\.\\")) return text::toWide(extendedSpelling(absolutePath(path, {})));
  // Only relative forms need the current directory; sparing the others the call matters to a scan,
  // which reads attributes entry by entry.
  const std::string absolute = absolutePath(path, isRelative(path) ? currentDirectory() : std::string());
  if (text::utf16Length(absolute) >= kMaxPath) return text::toWide(path);
  if (absolute.size() >= 2 && absolute[1] == ':') return text::toWide(extendedSpelling(absolute));
  if (startsWith(absolute, "\\\\")) return text::toWide(extendedSpelling(absolute));
  return text::toWide(path);
}

// The extended form of a path after this program's own resolution: the entry it spells, whatever its
// length.
std::wstring extendedPath(std::string_view path) {
  if (startsWith(path, "\\\\?\\")) return text::toWide(path);
  return text::toWide(extendedSpelling(absolutePath(path, isRelative(path) ? currentDirectory() : std::string())));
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
  Attributes attributes = attributesOf(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, tag);
  attributes.identity = EntryIdentity{info.dwVolumeSerialNumber,
                                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return attributes;
}

UniqueHandle openForAttributes(const std::wstring& native, bool followFinalLink) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followFinalLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return UniqueHandle(::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    flags, nullptr));
}

// Asked of every handle-relative open: the system would take these, and only these, for the name
// the caller means. A colon would open a stream of the entry rather than the entry.
std::uint32_t checkRelativeName(std::string_view name) {
  if (const std::uint32_t code = checkName(name); code != 0) return code;
  return name.find(':') == std::string_view::npos ? 0 : kInvalidName;
}

// A status as a Windows error code. A deletion still pending is an entry on its way out: gone, as far
// as a walk or a removal is concerned, rather than the "access denied" the system would say.
std::uint32_t codeOf(NTSTATUS status) {
  if (status == kStatusDeletePending) return kFileNotFound;
  return ::RtlNtStatusToDosError(status);
}

// Impersonation no further than identification: a name that leads to a pipe or to a share through a
// link swapped in since cannot make this elevated process act as its user anywhere.
SECURITY_QUALITY_OF_SERVICE identificationOnly() {
  SECURITY_QUALITY_OF_SERVICE qos{};
  qos.Length = sizeof qos;
  qos.ImpersonationLevel = SecurityIdentification;
  qos.ContextTrackingMode = SECURITY_STATIC_TRACKING;
  qos.EffectiveOnly = FALSE;
  return qos;
}

// NtCreateFile of `name` relative to `root` with `disposition`, asking for identification only.
NTSTATUS createFileRelative(NtLayer& nt, HANDLE root, std::wstring& name, ACCESS_MASK access, ULONG share,
                            ULONG disposition, ULONG options, UniqueHandle& out) {
  const std::optional<std::uint16_t> bytes = text::countedStringBytes(name.size());
  if (!bytes) return kStatusNameTooLong;
  UNICODE_STRING objectName;
  objectName.Buffer = name.data();
  objectName.Length = *bytes;
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, 0, root, nullptr);
  SECURITY_QUALITY_OF_SERVICE qos = identificationOnly();
  attributes.SecurityQualityOfService = &qos;
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status =
      nt.createFile(&handle, access | SYNCHRONIZE, &attributes, &io, share, disposition,
                    options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT);
  if (NT_SUCCESS(status)) out.reset(handle);
  return status;
}

// Opens `name` (possibly empty: the directory `root` itself, anew) relative to `root`, asking for the
// entry itself rather than what a link leads to.
NTSTATUS openRelative(NtLayer& nt, HANDLE root, std::wstring& name, ACCESS_MASK access, ULONG share, ULONG options,
                      UniqueHandle& out) {
  return createFileRelative(nt, root, name, access, share, FILE_OPEN, options | FILE_OPEN_REPARSE_POINT, out);
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Attributes and reparse tag of an open handle. File systems without the tag query give their basic
// information; a reparse point whose tag is then unknown counts as a link (see attributesOf).
NTSTATUS queryAttributeTag(NtLayer& nt, HANDLE handle, AttributeTagInformation& out) {
  IO_STATUS_BLOCK io{};
  NTSTATUS status = nt.queryInformation(handle, &io, &out, sizeof out, kFileAttributeTagInformation);
  if (!isUnsupported(status)) return status;
  BasicInformation basic{};
  status = nt.queryInformation(handle, &io, &basic, sizeof basic, kFileBasicInformation);
  if (NT_SUCCESS(status)) out = AttributeTagInformation{basic.FileAttributes, 0};
  return status;
}

// A directory handle is kept only for a real directory: a link or junction opened in its place (the
// listing said directory, someone swapped it since) is refused as "not a directory".
std::uint32_t checkRealDirectory(NtLayer& nt, HANDLE handle) {
  AttributeTagInformation tag{};
  if (const NTSTATUS status = queryAttributeTag(nt, handle, tag); !NT_SUCCESS(status)) return codeOf(status);
  const Attributes a = attributesOf(tag.FileAttributes, 0, 0, tag.ReparseTag);
  return a.isDirectory ? 0 : kDirectory;
}

// Sets a delete disposition on an open entry, trying the forms newest first: POSIX semantics that
// ignore read-only (Windows 10 1809 on), POSIX semantics (1607 on), the classic disposition (every
// version). `kind` is set to the form that answered, so that a retry uses the same.
enum class Disposition { PosixIgnoringReadOnly, Posix, Classic };
NTSTATUS setDisposition(NtLayer& nt, HANDLE handle, Disposition& kind) {
  IO_STATUS_BLOCK io{};
  NTSTATUS status = kStatusNotSupported;
  if (kind == Disposition::PosixIgnoringReadOnly) {
    DispositionInformationEx ex{kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly};
    status = nt.setInformation(handle, &io, &ex, sizeof ex, kFileDispositionInformationEx);
    if (!isUnsupported(status)) return status;
    kind = Disposition::Posix;
  }
  if (kind == Disposition::Posix) {
    DispositionInformationEx ex{kDispositionDelete | kDispositionPosixSemantics};
    status = nt.setInformation(handle, &io, &ex, sizeof ex, kFileDispositionInformationEx);
    if (!isUnsupported(status)) return status;
    kind = Disposition::Classic;
  }
  DispositionInformation classic{TRUE};
  return nt.setInformation(handle, &io, &classic, sizeof classic, kFileDispositionInformation);
}

// Deletes the open entry. Read-only is cleared only when it is what stops the deletion, and put back
// when the deletion then fails, or when the file lives on under other names (read-only belongs to the
// file, not to the name that went).
std::uint32_t deleteByHandle(NtLayer& nt, HANDLE handle) {
  Disposition kind = Disposition::PosixIgnoringReadOnly;
  NTSTATUS status = setDisposition(nt, handle, kind);
  if (NT_SUCCESS(status) || status == kStatusDeletePending) return 0;
  if (status != kStatusCannotDelete && status != kStatusAccessDenied) return codeOf(status);

  IO_STATUS_BLOCK io{};
  BasicInformation basic{};
  if (!NT_SUCCESS(nt.queryInformation(handle, &io, &basic, sizeof basic, kFileBasicInformation)) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return codeOf(status);
  }
  StandardInformation standard{};
  const bool otherNames = NT_SUCCESS(nt.queryInformation(handle, &io, &standard, sizeof standard,
                                                         kFileStandardInformation)) &&
                          standard.NumberOfLinks > 1;
  // Only the attributes change: zero times leave the times as they are.
  const auto setAttributes = [&](ULONG attributes) {
    BasicInformation change{};
    change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return nt.setInformation(handle, &io, &change, sizeof change, kFileBasicInformation);
  };
  if (!NT_SUCCESS(setAttributes(basic.FileAttributes & ~static_cast<ULONG>(FILE_ATTRIBUTE_READONLY)))) {
    return codeOf(status);
  }
  status = setDisposition(nt, handle, kind);
  const bool deleted = NT_SUCCESS(status) || status == kStatusDeletePending;
  if (!deleted || otherNames) (void)setAttributes(basic.FileAttributes);
  return deleted ? 0 : codeOf(status);
}

class Win32Reader final : public InputStream {
 public:
  Win32Reader(UniqueHandle handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}
  [[nodiscard]] const std::string& path() const override { return path_; }
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (!handle_.valid()) return fileError("read", path_, kInvalidHandle, win32Message(kInvalidHandle));
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(handle_.get(), buffer, chunk, &got, nullptr)) {
      const DWORD code = ::GetLastError();
      return fileError("read", path_, code, win32Message(code));
    }
    return static_cast<std::size_t>(got);
  }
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
  // `durable`: every write is flushed to the disk before it returns (a record that must survive a crash).
  Win32Writer(UniqueHandle handle, std::string path, bool durable = false)
      : handle_(std::move(handle)), path_(std::move(path)), durable_(durable) {}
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
    if (durable_ && !::FlushFileBuffers(handle_.get())) {
      const DWORD code = ::GetLastError();
      return fileError("write", path_, code, win32Message(code));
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
  bool durable_ = false;
};

}  // namespace

class Win32FileSystem::Win32Directory final : public Directory {
 public:
  explicit Win32Directory(UniqueHandle handle) : handle_(std::move(handle)) {}
  [[nodiscard]] HANDLE get() const { return handle_.get(); }

  bool withIds = true;  // listings ask for entries' identities until the file system refuses them
  bool pinned = false;  // opened without delete sharing (Hold::Pin)
  // Opened with list access for a probe's way and never queried yet: the first look-up of a name inside
  // it may query through it, since a handle's first query is what fixes its name filter.
  bool freshForLookUp = false;
  std::wstring name;    // its full name, as the system names the open directory; read once
  bool nameRead = false;

 private:
  UniqueHandle handle_;
};

namespace {

// The system's message in `language`, trailing line breaks cut; empty when it has none.
std::string formatMessage(std::uint32_t code, DWORD language) {
  wchar_t* raw = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      language, reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(raw);
  if (length == 0 || raw == nullptr) return {};
  std::wstring_view message(raw, length);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) message.remove_suffix(1);
  return text::fromWide(message);
}

class SystemNtLayer final : public NtLayer {
 public:
  NTSTATUS createFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                      ULONG share, ULONG disposition, ULONG options) override {
    return ::NtCreateFile(handle, access, attributes, io, nullptr, 0, share, disposition, options, nullptr, 0);
  }
  NTSTATUS queryDirectory(HANDLE directory, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                          FILE_INFORMATION_CLASS informationClass, BOOLEAN returnSingleEntry, PUNICODE_STRING fileName,
                          BOOLEAN restartScan) override {
    return queryDirectoryFile_(directory, nullptr, nullptr, nullptr, io, buffer, length, informationClass,
                               returnSingleEntry, fileName, restartScan);
  }
  NTSTATUS queryInformation(HANDLE handle, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                            FILE_INFORMATION_CLASS informationClass) override {
    return ::NtQueryInformationFile(handle, io, buffer, length, informationClass);
  }
  NTSTATUS setInformation(HANDLE handle, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                          FILE_INFORMATION_CLASS informationClass) override {
    return ::NtSetInformationFile(handle, io, buffer, length, informationClass);
  }

 private:
  // Not declared by the toolchain's headers; ntdll has had it since the first NT.
  using QueryDirectoryFile = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                              FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
  QueryDirectoryFile queryDirectoryFile_ = reinterpret_cast<QueryDirectoryFile>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryDirectoryFile")));
};

}  // namespace

NtLayer& systemNtLayer() {
  static SystemNtLayer layer;
  return layer;
}

bool runningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string win32Message(std::uint32_t code) {
  // A code the system has no US-English text for (a language pack may lack it) keeps the program's
  // own US-English text before falling back to the system's default language.
  if (std::string message = formatMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)); !message.empty()) {
    return message;
  }
  if (const char* known = knownUsEnglishMessage(code)) return known;
  if (std::string message = formatMessage(code, 0); !message.empty()) return message;
  return "winapi error #" + std::to_string(code);
}

Win32FileSystem::Win32FileSystem() : Win32FileSystem(systemNtLayer(), !runningUnderWine()) {}

Win32FileSystem::Win32FileSystem(NtLayer& layer, bool opensLinksThemselves)
    : nt_(layer), opensLinksThemselves_(opensLinksThemselves) {}

Win32FileSystem::~Win32FileSystem() = default;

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
  const auto followed = [&]() -> Result<Attributes> {
    const UniqueHandle handle = openForAttributes(native, /*followFinalLink=*/true);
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
    // A reparse point: its tag, as its directory lists it, decides whether it is a link. It is not
    // opened to find out, since a system may open what the link points to instead. Where no listing
    // can be had (a volume root), the tag stays unknown and the entry counts as a link.
    WIN32_FIND_DATAW found{};
    const FindHandle find(::FindFirstFileExW(native.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    const Attributes own =
        find.valid() && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
            ? attributesOf(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.dwReserved0)
            : attributesOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, 0);
    if (follow && own.isLink) return followed();
    return own;
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_SHARING_VIOLATION) {
    // Files such as pagefile.sys refuse GetFileAttributesEx but still show in a directory listing.
    WIN32_FIND_DATAW found{};
    const FindHandle find(::FindFirstFileW(native.c_str(), &found));
    if (!find.valid()) return makeError("FindFirstFile", path, ::GetLastError());
    const Attributes own = attributesOf(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow,
                                        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? found.dwReserved0 : 0);
    if (follow && own.isLink) return followed();
    return own;
  }
  if (isNotFound(code)) return makeError("GetFileAttributesEx", path, code);
  if (follow) return followed();
  const UniqueHandle handle = openForAttributes(native, /*followFinalLink=*/false);
  std::uint32_t handleCode = handle.valid() ? 0 : ::GetLastError();
  Attributes a;
  if (handleCode == 0) a = attributesByHandle(handle.get(), handleCode);
  if (handleCode != 0) return makeError(attributesLabel(handleCode), path, handleCode);
  return a;
}

Status Win32FileSystem::probeRead(std::string_view path) {
  const std::wstring native = nativePath(path);
  if (!opensLinksThemselves_) {
    // Here a link would be opened as what it points to, somewhere else: it is not opened at all.
    WIN32_FIND_DATAW found{};
    const FindHandle find(::FindFirstFileExW(native.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (find.valid() && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return success();
  }
  // Reading sharing reading and writing but not deletion fails while another handle refuses to share
  // reading or holds delete access. The entry itself, never what it points to; a file, never a folder.
  const UniqueHandle handle(::CreateFileW(native.c_str(), FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                          nullptr));
  if (!handle.valid()) return makeError("open", path, ::GetLastError());
  return success();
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
  std::wstring native = nativePath(path);
  if (!startsWith(path, "\\\\?\\") && !startsWith(path, "\\\\.\\") && native.rfind(L"\\\\?\\", 0) != 0) {
    // A plain path the system refuses (MAX_PATH or more) is refused here as any program would see it;
    // where the system takes it after all (Wine), the removal goes on in extended form.
    if (::GetFileAttributesW(native.c_str()) == INVALID_FILE_ATTRIBUTES) return makeError("remove", path, ::GetLastError());
    native = extendedPath(path);
  }
  // Through the parent directory, so that what goes is the entry its listing shows under that name:
  // a link itself, never what it points to.
  const std::string resolved = text::fromWide(native);
  const LastElement last = splitLastElement(resolved);
  if (last.name.empty()) return makeError("remove", path, kAccessDenied);
  DirectoryPtr parent;
  if (std::uint32_t code = openDirectory(last.parent, /*followFinalLink=*/true, parent); code != 0) {
    return makeError("remove", path, code == kDirectory ? kPathNotFound : code);
  }
  Attributes attributes;
  Identity listed;
  std::uint32_t code = lookUp(*parent, last.name, attributes, listed);
  if (code != 0) return makeError("remove", path, code);
  code = removeChild(*parent, last.name, attributes.isDirectory ? Kind::Directory : Kind::Other, listed);
  if (code != 0 && !isNotFound(code)) return makeError("remove", path, code);
  // Gone, as asked, unless the system kept it (its deletion pending, or refused when the handle closed).
  if (const std::uint32_t kept = lookAfterRemoval(*parent, last.name, listed); kept != 0) {
    return fileError("remove", path, kept, kept == kDeletePending ? kDeletionPending : kKeptByTheFileSystem);
  }
  return success();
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
      const std::optional<std::uint16_t> bytes = text::countedStringBytes(wide.size());
      UNICODE_STRING objectName{bytes.value_or(0), bytes.value_or(0), wide.data()};
      OBJECT_ATTRIBUTES attributes;
      InitializeObjectAttributes(&attributes, &objectName, 0, parent, nullptr);
      IO_STATUS_BLOCK io{};
      HANDLE handle = nullptr;
      if (bytes && NT_SUCCESS(::NtCreateFile(&handle, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr, 0,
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
  const std::wstring native = nativePath(path);
  if (!followFinalLink) {
    // Not trusting the flag below alone: the directory's own listing says whether the final element
    // is a link, without opening it.
    WIN32_FIND_DATAW found{};
    const FindHandle find(::FindFirstFileExW(native.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (find.valid() && attributesOf(found.dwFileAttributes, 0, 0, found.dwReserved0).isLink) return kDirectory;
  }
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION |
                      (followFinalLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  UniqueHandle handle(::CreateFileW(native.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                                    nullptr, OPEN_EXISTING, flags, nullptr));
  if (!handle.valid()) {
    const DWORD code = ::GetLastError();
    return code == ERROR_ACCESS_DENIED && ::RtlGetLastNtStatus() == kStatusDeletePending ? kFileNotFound : code;
  }
  if (const std::uint32_t code = checkRealDirectory(nt_, handle.get()); code != 0) return code;
  out = std::make_unique<Win32Directory>(std::move(handle));
  return 0;
}

// Windows gives every link and junction a reparse tag, and never marks a folder as a reparse point
// without one. Wine does, for a host's symbolic link and for a folder with another file system mounted
// on it alike (an ntfs-3g mount's root, whether a drive is mapped to it or it is named by its host
// path), and opens either as what it leads to. The mount point is told apart by where the handle opened
// on it is: at the path itself, or at the root of the drive mapped to that folder; a link's handle is at
// its target.
bool Win32FileSystem::isFolderMountedAt(std::string_view path) {
  const std::wstring native = nativePath(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) return false;
  constexpr DWORD kMarked = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  if ((data.dwFileAttributes & kMarked) != kMarked) return false;
  WIN32_FIND_DATAW found{};
  const FindHandle find(::FindFirstFileExW(native.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
  if (find.valid() && found.dwReserved0 != 0) return false;  // a real link or junction
  const UniqueHandle handle(::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return false;
  // What was opened must be a plain folder, not the reparse point itself.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) return false;
  if ((tag.FileAttributes & kMarked) != FILE_ATTRIBUTE_DIRECTORY) return false;
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle.get(), final.data(), static_cast<DWORD>(final.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return false;
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.assign(length + 1, L'\0');
  }
  // "\\?\X:\": the root of a drive, which no link on Windows is.
  if (final.size() == 7 && final.starts_with(L"\\\\?\\") && final[5] == L':' && final[6] == L'\\') return true;
  std::wstring own = extendedPath(path);
  while (own.size() > 7 && own.back() == L'\\') own.pop_back();
  return ::CompareStringOrdinal(final.data(), static_cast<int>(final.size()), own.data(), static_cast<int>(own.size()),
                                TRUE) == CSTR_EQUAL;
}

std::uint32_t Win32FileSystem::openChildDirectory(Directory& parent, std::string_view name, const Identity& listed,
                                                  Hold hold, DirectoryPtr& out) {
  if (const std::uint32_t code = checkRelativeName(name); code != 0) return code;
  Identity expected = listed;
  if (!expected.listed) {
    Attributes attributes;
    if (const std::uint32_t code = lookUp(parent, name, attributes, expected); code != 0) return code;
    if (!attributes.isDirectory) return kDirectory;
  } else if (hold == Hold::Traverse && !opensLinksThemselves_) {
    // A probe's way comes from what the caller learnt before (a volume's file table), not from a listing
    // just made, and such a system opens whatever a link that has taken a folder's name since leads to
    // (an outside folder, a FIFO with a writer waiting on it) before any identity check could refuse
    // it. The name is looked at in its folder first: there such a link is listed as a reparse point.
    Attributes attributes;
    Identity now;
    if (const std::uint32_t code = lookUp(parent, name, attributes, now); code != 0) return code;
    if (now.reparsePoint || !attributes.isDirectory) return kDirectory;
  }
  std::wstring wide = text::toWide(name);
  // A removal pins the directories it works in: without delete sharing, none of them can be renamed
  // out of the tree, or replaced, until it is done with them.
  const ULONG share = hold == Hold::Pin ? FILE_SHARE_READ | FILE_SHARE_WRITE : kShareAll;
  UniqueHandle handle;
  // A probe's way only opens names inside it: traversing it is all it needs, which an account may be
  // granted where listing it is not. Where every folder on the way is looked at in its parent first (a
  // system that opens links' targets: Wine, which opens a folder for reading whatever access is asked),
  // the handle also lists, so that the look-up of the next folder down can query through it instead of
  // through a handle opened for that alone.
  const bool looksUpThrough = hold == Hold::Traverse && !opensLinksThemselves_;
  const ACCESS_MASK access =
      (hold == Hold::Traverse && !looksUpThrough ? FILE_TRAVERSE : FILE_LIST_DIRECTORY) | FILE_READ_ATTRIBUTES;
  const NTSTATUS status = openRelative(nt_, static_cast<Win32Directory&>(parent).get(), wide, access, share,
                                       FILE_DIRECTORY_FILE, handle);
  if (!NT_SUCCESS(status)) return codeOf(status);
  if (checkIdentity(handle.get(), expected) != 0) return kDirectory;
  if (const std::uint32_t code = checkRealDirectory(nt_, handle.get()); code != 0) return code;
  auto opened = std::make_unique<Win32Directory>(std::move(handle));
  opened->pinned = hold == Hold::Pin;
  opened->freshForLookUp = looksUpThrough;
  out = std::move(opened);
  return 0;
}

// A directory held open without delete sharing cannot be renamed, deleted or replaced by anybody while
// it is held (each needs delete access to it), and it was opened as `name` inside `parent`, itself held
// so or the root, which is looked at by its path before every find: it is still there. Under Wine a
// host process renames what it likes whatever a Windows program holds, so there it is opened afresh.
bool Win32FileSystem::stillChild(Directory& /*parent*/, std::string_view /*name*/, Directory& child) {
  return opensLinksThemselves_ && static_cast<Win32Directory&>(child).pinned;
}

// Wine names whatever is opened relative to a directory handle by the host path that directory had
// when it was opened, links resolved then, and deletes by that name: once the links above the root
// point elsewhere, a root handle kept from an earlier find would have a later find's deletion named
// after, and carried out on, whatever now lies at the root's old host path, outside the tree, even
// though the root's path still leads to the same folder. There the root is opened afresh for every
// find, so that the names Wine goes by are those of the root's path now.
bool Win32FileSystem::stillAt(std::string_view path, Directory& directory) {
  return opensLinksThemselves_ && TreeFileSystem::stillAt(path, directory);
}

namespace {

// The entries of one buffer a directory query filled, handed to `visit` with their attributes, file
// identity (0 where the query gives none), whether they are reparse points and their stamp; `visit`
// returns true to stop.
template <typename Information, typename Visit>
bool forEachListed(const void* buffer, Visit&& visit) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  for (;;) {
    const auto* info = reinterpret_cast<const Information*>(bytes);
    const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
    if (name != L"." && name != L"..") {
      const bool reparse = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      const auto size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
      const Attributes attributes = attributesOf(info->FileAttributes, static_cast<DWORD>(size >> 32),
                                                 static_cast<DWORD>(size & 0xFFFFFFFFu), reparse ? info->EaSize : 0);
      std::uint64_t fileId = 0;
      if constexpr (std::is_same_v<Information, IdFullDirectoryInformation>) {
        fileId = static_cast<std::uint64_t>(info->FileId.QuadPart);
      }
      // The creation time as the stamp: nothing this program does to an entry changes it (clearing
      // read-only changes the change time).
      const auto stamp = static_cast<std::uint64_t>(info->CreationTime.QuadPart);
      if (visit(name, attributes, fileId, reparse, stamp)) return true;
    }
    if (info->NextEntryOffset == 0) return false;
    bytes += info->NextEntryOffset;
  }
}

// Big enough for any one entry (a name of 32,767 units), so a query never overflows on a single entry.
constexpr std::size_t kQueryBufferBytes = 128 * 1024;
static_assert(kQueryBufferBytes <= std::numeric_limits<ULONG>::max());

}  // namespace

std::uint32_t Win32FileSystem::readDirectory(Directory& directory, Listing& out) {
  out.clear();
  auto& opened = static_cast<Win32Directory&>(directory);
  // One large buffer per thread, reused for every directory; entries carry their attributes, reparse
  // tag and identity, so no entry needs a call of its own.
  thread_local std::vector<std::uint64_t> buffer(kQueryBufferBytes / sizeof(std::uint64_t));
  thread_local std::string name;
  bool first = true;
  for (;;) {
    IO_STATUS_BLOCK io{};
    const bool withIds = opened.withIds;
    const NTSTATUS status =
        nt_.queryDirectory(opened.get(), &io, buffer.data(), static_cast<ULONG>(kQueryBufferBytes),
                           withIds ? kFileIdFullDirectoryInformation : kFileFullDirectoryInformation, FALSE, nullptr,
                           first ? TRUE : FALSE);
    if (first && withIds && isUnsupported(status)) {
      // A file system without identities in its listings: entries are checked by what else they show.
      opened.withIds = false;
      continue;
    }
    if (status == kStatusNoMoreFiles) return 0;
    // A volume root on FAT or exFAT has no "." and "..": an empty one answers its first query so.
    if (first && status == kStatusNoSuchFile) return 0;
    if (!NT_SUCCESS(status)) return codeOf(status);
    first = false;
    const auto add = [&](std::wstring_view wide, const Attributes& attributes, std::uint64_t fileId, bool reparse,
                         std::uint64_t stamp) {
      name.clear();
      text::appendFromWide(wide, name);
      if (wide.find_first_of(L"\\/") != std::wstring_view::npos) {
        // Not one path element (Wine shows a host name holding a backslash as it is): joined to its
        // folder it would name other entries. Left without a kind, the walk reports it as an entry it
        // cannot read (the name is refused), never as a find that a deletion would then miss.
        out.add(name, Kind::Unknown);
        return false;
      }
      Identity identity{fileId, reparse, true};
      identity.stamp = stamp;
      out.add(name, attributes, identity);
      return false;
    };
    if (withIds) {
      forEachListed<IdFullDirectoryInformation>(buffer.data(), add);
    } else {
      forEachListed<FullDirectoryInformation>(buffer.data(), add);
    }
  }
}

std::uint32_t Win32FileSystem::lookUp(Directory& parent, std::string_view name, Attributes& out, Identity& identity) {
  if (const std::uint32_t code = checkRelativeName(name); code != 0) return code;
  // A query's name filter holds for the handle it was first given on, so each look-up lists through a
  // handle of its own, opened anew on the same directory, unless the directory's own handle has never
  // been queried and is never listed.
  auto& directory = static_cast<Win32Directory&>(parent);
  UniqueHandle search;
  HANDLE queried = directory.get();
  NTSTATUS status = 0;
  if (directory.freshForLookUp) {
    directory.freshForLookUp = false;
  } else {
    std::wstring self;
    status = openRelative(nt_, directory.get(), self, FILE_LIST_DIRECTORY, kShareAll, FILE_DIRECTORY_FILE, search);
    if (!NT_SUCCESS(status)) return codeOf(status);
    queried = search.get();
  }
  std::wstring wide = text::toWide(name);
  const std::optional<std::uint16_t> maskBytes = text::countedStringBytes(wide.size());
  if (!maskBytes) return kFilenameExcedRange;
  UNICODE_STRING mask{*maskBytes, *maskBytes, wide.data()};
  thread_local std::vector<std::uint64_t> buffer(kQueryBufferBytes / sizeof(std::uint64_t));
  bool withIds = true;
  bool first = true;
  for (;;) {
    IO_STATUS_BLOCK io{};
    status = nt_.queryDirectory(queried, &io, buffer.data(), static_cast<ULONG>(kQueryBufferBytes),
                                withIds ? kFileIdFullDirectoryInformation : kFileFullDirectoryInformation, FALSE, &mask,
                                first ? TRUE : FALSE);
    if (first && withIds && isUnsupported(status)) {
      withIds = false;
      continue;
    }
    if (status == kStatusNoMoreFiles || status == kStatusNoSuchFile) return kFileNotFound;
    if (!NT_SUCCESS(status)) return codeOf(status);
    first = false;
    // The filter matches regardless of case; on a case-sensitive directory only the exact name is it.
    const auto match = [&](std::wstring_view listed, const Attributes& attributes, std::uint64_t fileId, bool reparse,
                           std::uint64_t stamp) {
      if (listed != wide) return false;
      out = attributes;
      identity = Identity{fileId, reparse, true};
      identity.stamp = stamp;
      return true;
    };
    const bool found = withIds ? forEachListed<IdFullDirectoryInformation>(buffer.data(), match)
                               : forEachListed<FullDirectoryInformation>(buffer.data(), match);
    if (found) return 0;
  }
}

std::uint32_t Win32FileSystem::checkIdentity(void* handle, const Identity& listed) {
  if (!listed.listed) return 0;
  IO_STATUS_BLOCK io{};
  if (listed.reparsePoint) {
    AttributeTagInformation tag{};
    if (const NTSTATUS status = queryAttributeTag(nt_, handle, tag); !NT_SUCCESS(status)) return codeOf(status);
    // The system opened something else where the reparse point itself was asked for: its target.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return kNotAReparsePoint;
  }
  if (listed.fileId != 0) {
    LARGE_INTEGER index{};
    const NTSTATUS status = nt_.queryInformation(handle, &io, &index, sizeof index, kFileInternalInformation);
    // Another entry took the name since it was listed.
    if (NT_SUCCESS(status) && static_cast<std::uint64_t>(index.QuadPart) != listed.fileId) return kFileInvalid;
  }
  return 0;
}

namespace {

// The full name of what `handle` is open on, volume included ("\Device\HarddiskVolume2\dir\name";
// Wine: "\??\C:\dir\name"), as the system names it; empty where it cannot say. The path on the
// volume alone would not do: under Wine it is the same on every drive, so that a link to the same path
// on drive C: would pass for the entry on Z:.
std::wstring openedName(HANDLE handle) {
  thread_local std::vector<std::uint64_t> buffer((sizeof(UNICODE_STRING) + 2 * 32768 * sizeof(wchar_t)) / sizeof(std::uint64_t) + 1);
  ULONG written = 0;
  const NTSTATUS status = ::NtQueryObject(handle, ObjectNameInformation, buffer.data(),
                                          static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)), &written);
  if (!NT_SUCCESS(status)) return {};
  UNICODE_STRING name;
  std::memcpy(&name, buffer.data(), sizeof name);
  if (name.Buffer == nullptr) return {};
  return std::wstring(name.Buffer, name.Length / sizeof(wchar_t));
}

}  // namespace

std::uint32_t Win32FileSystem::checkOpenedWhereListed(Directory& parent, std::string_view name, void* handle) {
  auto& directory = static_cast<Win32Directory&>(parent);
  if (!directory.nameRead) {
    directory.name = openedName(directory.get());
    directory.nameRead = true;
  }
  if (directory.name.empty()) return 0;
  const std::wstring opened = openedName(handle);
  if (opened.empty()) return 0;
  std::wstring expected = directory.name;
  if (expected.empty() || expected.back() != L'\\') expected.push_back(L'\\');
  expected += text::toWide(name);
  // Wine lists a host's symbolic link to a file as a plain file with its target's identity, and opens
  // the target: only the name the open ended at tells that it is somewhere else. Both names come from
  // the system the same way and the entry's name from its listing, so the entry itself matches exactly;
  // ignoring case would let a target in a folder whose name differs only in case (a host's file system
  // tells them apart) pass for it.
  if (opened == expected) return 0;
  // Wine names an entry whose name ends in dots or spaces without them. Then the name it gives is that
  // of a neighbour in the same folder, which the open reached only if it is there and is what the
  // handle is open on.
  const std::size_t kept = name.find_last_not_of(". ");
  if (kept == std::string_view::npos || kept + 1 == name.size()) return kReparsePointEncountered;
  const std::string_view trimmed = name.substr(0, kept + 1);
  if (opened != expected.substr(0, expected.size() - text::toWide(name).size()) + text::toWide(trimmed)) {
    return kReparsePointEncountered;
  }
  Attributes neighbour;
  Identity neighbourIdentity;
  const std::uint32_t code = lookUp(parent, trimmed, neighbour, neighbourIdentity);
  if (isNotFound(code)) return 0;
  if (code != 0) return code;
  IO_STATUS_BLOCK io{};
  LARGE_INTEGER index{};
  const NTSTATUS status = nt_.queryInformation(handle, &io, &index, sizeof index, kFileInternalInformation);
  if (!NT_SUCCESS(status) || neighbourIdentity.fileId == 0) return kReparsePointEncountered;
  return static_cast<std::uint64_t>(index.QuadPart) == neighbourIdentity.fileId ? kReparsePointEncountered : 0;
}

TreeFileSystem::DirectoryId Win32FileSystem::directoryId(Directory& directory) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(static_cast<Win32Directory&>(directory).get(), &information)) return {};
  return {information.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// The creation time, as a listing stamps an entry with it.
std::uint64_t Win32FileSystem::directoryStamp(Directory& directory) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(static_cast<Win32Directory&>(directory).get(), &information)) return 0;
  return (static_cast<std::uint64_t>(information.ftCreationTime.dwHighDateTime) << 32) |
         information.ftCreationTime.dwLowDateTime;
}

std::uint32_t Win32FileSystem::resolvedPath(Directory& directory, std::string& out) {
  const HANDLE handle = static_cast<Win32Directory&>(directory).get();
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return ::GetLastError();
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.assign(length + 1, L'\0');
  }
  if (final.starts_with(L"\\\\?\\UNC\\")) {
    final.replace(0, 8, L"\\\\");
  } else if (final.starts_with(L"\\\\?\\")) {
    final.erase(0, 4);
  }
  out = text::fromWide(final);
  return 0;
}

std::uint32_t Win32FileSystem::childAttributes(Directory& parent, std::string_view name, Attributes& out,
                                               Identity& identity) {
  return lookUp(parent, name, out, identity);
}

std::uint32_t Win32FileSystem::removeChild(Directory& parent, std::string_view name, Kind /*expected*/,
                                           const Identity& listed) {
  if (const std::uint32_t code = checkRelativeName(name); code != 0) return code;
  Identity expected = listed;
  if (!expected.listed) {
    Attributes attributes;
    if (const std::uint32_t code = lookUp(parent, name, attributes, expected); code != 0) return code;
  }
  // Where the system opens a link's target in its place, a link cannot be removed itself, and its
  // target must not be: it is left, and said so.
  if (expected.reparsePoint && !opensLinksThemselves_) return kNotSupported;
  const HANDLE directory = static_cast<Win32Directory&>(parent).get();
  std::wstring wide = text::toWide(name);
  UniqueHandle handle;
  if (!opensLinksThemselves_) {
    // Such a system opens what a link leads to for the delete access asked below, for writing, before
    // any check could refuse it: the entry is looked at first through a handle that may only read its
    // attributes.
    UniqueHandle look;
    const NTSTATUS looked = openRelative(nt_, directory, wide, FILE_READ_ATTRIBUTES, kShareAll, 0, look);
    if (!NT_SUCCESS(looked)) return codeOf(looked);
    if (const std::uint32_t code = checkIdentity(look.get(), expected); code != 0) return code;
    if (const std::uint32_t code = checkOpenedWhereListed(parent, name, look.get()); code != 0) return code;
  }
  // Write-attributes access lets read-only be cleared where the system cannot ignore it; where it is
  // refused, delete access alone may still do.
  NTSTATUS status =
      openRelative(nt_, directory, wide, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, 0, handle);
  if (status == kStatusAccessDenied) {
    status = openRelative(nt_, directory, wide, DELETE | FILE_READ_ATTRIBUTES, kShareAll, 0, handle);
  }
  if (!NT_SUCCESS(status)) return codeOf(status);
  if (const std::uint32_t code = checkIdentity(handle.get(), expected); code != 0) return code;
  if (const std::uint32_t code = checkOpenedWhereListed(parent, name, handle.get()); code != 0) return code;
  return deleteByHandle(nt_, handle.get());
}

// The entry is looked for in its folder's listing, which shows an entry whose deletion is pending as
// any other and opens nothing: where the system opens what a link leads to, a link put under the name
// since is not followed. Only the removed entry itself, still there, is opened, to tell a pending
// deletion from one the system kept.
std::uint32_t Win32FileSystem::lookAfterRemoval(Directory& parent, std::string_view name, const Identity& removed) {
  Attributes now;
  Identity nowIdentity;
  if (lookUp(parent, name, now, nowIdentity) != 0) return 0;
  if (removed.fileId == 0 || nowIdentity.fileId != removed.fileId) return 0;
  if (removed.stamp != 0 && nowIdentity.stamp != 0 && nowIdentity.stamp != removed.stamp) return 0;
  if (removed.reparsePoint && !opensLinksThemselves_) return kAccessDenied;
  std::wstring wide = text::toWide(name);
  UniqueHandle handle;
  const NTSTATUS status = openRelative(nt_, static_cast<Win32Directory&>(parent).get(), wide, FILE_READ_ATTRIBUTES,
                                       kShareAll, 0, handle);
  if (status == kStatusDeletePending) return kDeletePending;
  if (NT_SUCCESS(status)) {
    IO_STATUS_BLOCK io{};
    StandardInformation standard{};
    if (NT_SUCCESS(nt_.queryInformation(handle.get(), &io, &standard, sizeof standard, kFileStandardInformation)) &&
        standard.DeletePending) {
      return kDeletePending;
    }
  }
  if (!opensLinksThemselves_) {
    // Wine opens a file whose deletion waits for another handle as any other, and never says it is
    // pending: that another program holds it (an open that shares nothing is refused) is what tells
    // it from a file the host refused to unlink. The open asks for no access that changes anything.
    handle.reset();
    const NTSTATUS alone = openRelative(nt_, static_cast<Win32Directory&>(parent).get(), wide,
                                        DELETE | FILE_READ_ATTRIBUTES, 0, 0, handle);
    if (alone == kStatusSharingViolation) return kDeletePending;
  }
  return kAccessDenied;
}

namespace {

// A lock probe's open of `name` inside `directory`: for reading, sharing what a reader shares, so that a
// file another process holds without read sharing, or is writing without write sharing, refuses it.
NTSTATUS openForProbe(NtLayer& nt, HANDLE directory, std::string_view name, UniqueHandle& out) {
  std::wstring wide = text::toWide(name);
  return openRelative(nt, directory, wide, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      FILE_NON_DIRECTORY_FILE, out);
}

}  // namespace

Status Win32FileSystem::probeChild(Directory& parent, std::string_view name, const Identity& listed,
                                   const WalkEntry::SpelledPath& spelledPath) {
  // Where the system would open what a link points to, a link is not probed at all.
  if (listed.reparsePoint && !opensLinksThemselves_) return success();
  std::uint32_t code = checkRelativeName(name);
  if (code == 0) {
    UniqueHandle handle;
    const NTSTATUS status = openForProbe(nt_, static_cast<Win32Directory&>(parent).get(), name, handle);
    // A link to a folder is a folder to this open: nothing a lock probe is about.
    if (NT_SUCCESS(status) || status == kStatusFileIsADirectory) return success();
    code = codeOf(status);
  }
  return makeError("open", spelledPath(), code);
}

Status Win32FileSystem::probeNamedChild(Directory& parent, std::string_view name, const Identity& named,
                                        const WalkEntry::SpelledPath& spelledPath) {
  std::uint32_t code = checkRelativeName(name);
  if (code == 0 && named.listed && named.reparsePoint) {
    // Looked at in its folder, never opened: a system may open what a link leads to in its place.
    Attributes attributes;
    Identity now;
    code = lookUp(parent, name, attributes, now);
    if (code == 0 && (!now.reparsePoint || (named.fileId != 0 && now.fileId != 0 && now.fileId != named.fileId))) {
      code = kFileInvalid;
    }
    if (code == 0) return success();
  } else if (code == 0) {
    UniqueHandle handle;
    const NTSTATUS status = openForProbe(nt_, static_cast<Win32Directory&>(parent).get(), name, handle);
    if (NT_SUCCESS(status)) {
      code = checkIdentity(handle.get(), Identity{named.fileId, false, named.listed});
      if (code == 0) return success();
    } else {
      // A folder where a file was named is another entry; whatever else failed, the probe tells.
      code = status == kStatusFileIsADirectory ? kFileInvalid : codeOf(status);
    }
  }
  return makeError("open", spelledPath(), code);
}

std::string Win32FileSystem::systemMessage(std::uint32_t code) const { return win32Message(code); }

namespace {

constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);

// FILE_RENAME_INFORMATION: the new name relative to RootDirectory, which must be on the entry's volume.
// FILE_RENAME_INFORMATION: the name follows the length directly (offset 20 on 64-bit Windows), not at the
// end of a padded header.
struct RenameInformationHead {
  BOOLEAN ReplaceIfExists;
  HANDLE RootDirectory;
  ULONG FileNameLength;
  WCHAR FileName[1];
};
constexpr std::size_t kRenameNameOffset = offsetof(RenameInformationHead, FileName);
static_assert(sizeof(void*) != 8 || kRenameNameOffset == 20);

// Creates the new entry `name` inside `root` (FILE_CREATE: an existing one is never opened).
NTSTATUS createRelative(NtLayer& nt, HANDLE root, std::wstring& name, ACCESS_MASK access, ULONG share, ULONG options,
                        UniqueHandle& out) {
  return createFileRelative(nt, root, name, access, share, FILE_CREATE, options, out);
}

}  // namespace

// The entry is opened and checked as removeChild opens and checks it, then renamed by its handle with
// the held destination as the root of the new name and no replacing: neither the entry's path nor the
// destination's is resolved again.
std::uint32_t Win32FileSystem::renameChild(Directory& parent, std::string_view name, const Identity& listed,
                                           Directory& destination, std::string_view newName) {
  if (const std::uint32_t code = checkRelativeName(name); code != 0) return code;
  if (const std::uint32_t code = checkRelativeName(newName); code != 0) return code;
  Identity expected = listed;
  if (!expected.listed) {
    Attributes attributes;
    if (const std::uint32_t code = lookUp(parent, name, attributes, expected); code != 0) return code;
  }
  // Where the system opens a link's target in its place, a link cannot be renamed itself, and its
  // target must not be.
  if (expected.reparsePoint && !opensLinksThemselves_) return kNotSupported;
  const HANDLE directory = static_cast<Win32Directory&>(parent).get();
  std::wstring wide = text::toWide(name);
  if (!opensLinksThemselves_) {
    UniqueHandle look;
    const NTSTATUS looked = openRelative(nt_, directory, wide, FILE_READ_ATTRIBUTES, kShareAll, 0, look);
    if (!NT_SUCCESS(looked)) return codeOf(looked);
    if (const std::uint32_t code = checkIdentity(look.get(), expected); code != 0) return code;
    if (const std::uint32_t code = checkOpenedWhereListed(parent, name, look.get()); code != 0) return code;
  }
  UniqueHandle handle;
  const NTSTATUS opened = openRelative(nt_, directory, wide, DELETE | FILE_READ_ATTRIBUTES, kShareAll, 0, handle);
  if (!NT_SUCCESS(opened)) return codeOf(opened);
  if (const std::uint32_t code = checkIdentity(handle.get(), expected); code != 0) return code;
  if (const std::uint32_t code = checkOpenedWhereListed(parent, name, handle.get()); code != 0) return code;

  std::wstring target = text::toWide(newName);
  // Renames what `entry` is open on to `to` inside `into`, never replacing.
  const auto renameInto = [this](HANDLE entry, HANDLE into, const std::wstring& to) -> NTSTATUS {
    const std::optional<std::uint16_t> bytes = text::countedStringBytes(to.size());
    if (!bytes) return kStatusNameTooLong;
    std::vector<unsigned char> buffer(kRenameNameOffset + *bytes + sizeof(WCHAR));
    RenameInformationHead head{};
    head.ReplaceIfExists = FALSE;
    head.RootDirectory = into;
    head.FileNameLength = *bytes;
    std::memcpy(buffer.data(), &head, kRenameNameOffset);
    std::memcpy(buffer.data() + kRenameNameOffset, to.data(), *bytes);
    IO_STATUS_BLOCK io{};
    return nt_.setInformation(entry, &io, buffer.data(), static_cast<ULONG>(buffer.size()), kFileRenameInformation);
  };
  const HANDLE destinationHandle = static_cast<Win32Directory&>(destination).get();
  const NTSTATUS status = renameInto(handle.get(), destinationHandle, target);
  if (!NT_SUCCESS(status)) return codeOf(status);
  // Wine renames by host paths: the name the handle was opened by, into the path the destination had
  // when it was opened. Another entry that took the find's name after the checks above is then what
  // moves, and a link put in the destination's place since leads the rename out of the held folder.
  // So what arrived in the held destination is looked at; when it is not the listed entry, or nothing
  // arrived there, the rename is undone through the handle that made it and nothing counts as moved.
  if (expected.fileId != 0) {
    UniqueHandle arrived;
    const NTSTATUS looked = openRelative(nt_, destinationHandle, target, FILE_READ_ATTRIBUTES, kShareAll, 0, arrived);
    if (!NT_SUCCESS(looked) || checkIdentity(arrived.get(), expected) != 0) {
      arrived.reset();
      (void)renameInto(handle.get(), directory, wide);
      return kFileInvalid;
    }
  }
  return 0;
}

std::uint32_t Win32FileSystem::createChildDirectory(Directory& parent, std::string_view name) {
  if (const std::uint32_t code = checkRelativeName(name); code != 0) return code;
  std::wstring wide = text::toWide(name);
  UniqueHandle handle;
  const NTSTATUS status = createRelative(nt_, static_cast<Win32Directory&>(parent).get(), wide,
                                         FILE_LIST_DIRECTORY, kShareAll, FILE_DIRECTORY_FILE, handle);
  return NT_SUCCESS(status) ? 0 : codeOf(status);
}

std::uint32_t Win32FileSystem::createChildFile(Directory& parent, std::string_view name, std::string path,
                                               std::unique_ptr<OutputStream>& out) {
  if (const std::uint32_t code = checkRelativeName(name); code != 0) return code;
  std::wstring wide = text::toWide(name);
  UniqueHandle handle;
  const NTSTATUS status = createRelative(nt_, static_cast<Win32Directory&>(parent).get(), wide,
                                         FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                         FILE_NON_DIRECTORY_FILE, handle);
  if (!NT_SUCCESS(status)) return codeOf(status);
  out = std::make_unique<Win32Writer>(std::move(handle), std::move(path), /*durable=*/true);
  return 0;
}

// Looked at in its folder before it is opened: where the system opens a link's target in the link's
// place (Wine), a link, a FIFO's host name or a device must not be opened at all. The handle is then
// checked to be the entry looked at, opened where it was looked at, and a plain file on a disk.
std::uint32_t Win32FileSystem::readChildFile(Directory& parent, std::string_view name, std::size_t largest,
                                             std::string& out) {
  if (const std::uint32_t code = checkRelativeName(name); code != 0) return code;
  Attributes attributes;
  Identity listed;
  if (const std::uint32_t code = lookUp(parent, name, attributes, listed); code != 0) return code;
  if (attributes.isDirectory || attributes.isLink || listed.reparsePoint) return kFileInvalid;
  std::wstring wide = text::toWide(name);
  UniqueHandle handle;
  const NTSTATUS status = openRelative(nt_, static_cast<Win32Directory&>(parent).get(), wide,
                                       FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, FILE_NON_DIRECTORY_FILE,
                                       handle);
  if (!NT_SUCCESS(status)) return codeOf(status);
  if (const std::uint32_t code = checkIdentity(handle.get(), listed); code != 0) return kFileInvalid;
  if (const std::uint32_t code = checkOpenedWhereListed(parent, name, handle.get()); code != 0) return kFileInvalid;
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return kFileInvalid;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle.get(), &information)) return ::GetLastError();
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return kFileInvalid;
  }
  const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  if (size > largest) return kFileTooLarge;
  out.clear();
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return ::GetLastError();
    if (got == 0) return 0;
    // It may still grow while it is read.
    if (out.size() + got > largest) return kFileTooLarge;
    out.append(buffer.data(), got);
  }
}

std::unique_ptr<FileSystem> makeSystemFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace tessvane::platform
